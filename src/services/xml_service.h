// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// CreateNewXML and LoadXMLFromContents, of the host table: make an XML document for the module with
// no message to the host. CreateNewXML makes a document whose root element is named `text`;
// LoadXMLFromContents parses `text` (malformed XML gives a document that reports itself invalid).
//
// The handle is not read and the entries may be called from any thread. The document's handle goes
// through `out` and belongs to the module, which releases it through its runtime; nothing here keeps
// a reference. Returns 0; with a null `out` nothing is made. When no memory is left for the document,
// `out` receives null and the result is 23.
#pragma once

#include <cstdint>

#include <vorn/module.h>

namespace Remote {

enum class XmlSource { NewRoot, Contents };

uint32_t xmlService(XmlSource source, const char* text, VornXML* out) noexcept;

}  // namespace Remote
