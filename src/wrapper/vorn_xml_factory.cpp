// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Handles and the runtime table. Each runtime function is a C ABI boundary: it catches everything.

#include "wrapper/vorn_xml_factory.h"

#include <memory>

#include "wrapper/internal/xml_document_registry.h"

namespace vorn {
namespace {

using internal::XmlDocumentRegistry;

// Runs `use` on the document behind `handle`, answering `missing` for an unknown handle and when
// anything throws.
template <typename Result, typename Use>
Result onDocument(VornXML handle, Result missing, Use&& use) noexcept {
  try {
    return XmlDocumentRegistry::instance().with(handle, missing, use);
  } catch (...) {
    return missing;
  }
}

int32_t xmlIsValid(VornXML document) {
  return onDocument(document, int32_t{0}, [](VornXMLWrapper& xml) { return xml.isValid() ? 1 : 0; });
}

const char* xmlRootName(VornXML document) {
  return onDocument(document, static_cast<const char*>(nullptr),
                    [](VornXMLWrapper& xml) { return xml.rootName(); });
}

uint32_t xmlCount(VornXML document, const char* path) {
  return onDocument(document, uint32_t{0}, [path](VornXMLWrapper& xml) { return xml.count(path); });
}

const char* xmlText(VornXML document, const char* path) {
  return onDocument(document, static_cast<const char*>(nullptr),
                    [path](VornXMLWrapper& xml) { return xml.text(path); });
}

const char* xmlAttribute(VornXML document, const char* path, const char* name) {
  return onDocument(document, static_cast<const char*>(nullptr),
                    [path, name](VornXMLWrapper& xml) { return xml.attribute(path, name); });
}

int32_t xmlSetText(VornXML document, const char* path, const char* text) {
  return onDocument(document, int32_t{0},
                    [path, text](VornXMLWrapper& xml) { return xml.setText(path, text) ? 1 : 0; });
}

int32_t xmlSetAttribute(VornXML document, const char* path, const char* name, const char* value) {
  return onDocument(document, int32_t{0}, [path, name, value](VornXMLWrapper& xml) {
    return xml.setAttribute(path, name, value) ? 1 : 0;
  });
}

uint32_t xmlSerialize(VornXML document, char* buffer, uint32_t capacity, uint32_t* size) {
  const uint32_t result = onDocument(
      document, uint32_t{VornXMLWrapper::kInvalidDocument},
      [buffer, capacity, size](VornXMLWrapper& xml) { return xml.serialize(buffer, capacity, size); });
  // An unknown handle reports size 0 like an invalid document; a document that threw half-way has
  // not written its size, so the same holds.
  if (result == VornXMLWrapper::kInvalidDocument && size != nullptr) {
    *size = 0;
  }
  return result;
}

void xmlRelease(VornXML document) {
  try {
    XmlDocumentRegistry::instance().release(document);
  } catch (...) {
    // Nothing of the document is left to report on.
  }
}

const VornRuntime kRuntime = {
    VORN_ABI_VERSION, sizeof(VornRuntime), xmlIsValid,      xmlRootName,  xmlCount,   xmlText,
    xmlAttribute,     xmlSetText,          xmlSetAttribute, xmlSerialize, xmlRelease,
};

}  // namespace

VornXML VornXMLFactory::create(VornXMLWrapper* wrapper) {
  std::unique_ptr<VornXMLWrapper> owned(wrapper);
  try {
    return XmlDocumentRegistry::instance().add(std::move(owned));
  } catch (...) {
    return nullptr;
  }
}

size_t VornXMLFactory::liveCount() { return XmlDocumentRegistry::instance().liveCount(); }

const VornRuntime* vornRuntime() { return &kRuntime; }

}  // namespace vorn
