// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// VornXMLWrapper: one XML document with the small path-based API that the module's XML runtime
// offers. Paths name elements below the root: names joined by "/", each with an optional 0-based
// "[i]" index; the empty path is the root. A malformed path, like an invalid document, is "missing".
// Texts returned by the accessors belong to the document and stay valid until its next change.
//
// Thread-safety: one document is not safe for concurrent use; distinct documents are independent.
// startup() and shutdown() are process-wide (see vorn_xml_factory.h for the handles they govern).
#pragma once

#include <cstdint>
#include <memory>

namespace pugi {
class xml_document;
}

namespace vorn {

class VornXMLWrapper {
 public:
  // Results of serialize().
  static constexpr uint32_t kSerialized = 0;
  static constexpr uint32_t kBufferTooSmall = 1;
  static constexpr uint32_t kInvalidDocument = 2;

  // An empty, invalid document.
  VornXMLWrapper();
  VornXMLWrapper(const VornXMLWrapper&) = delete;
  VornXMLWrapper& operator=(const VornXMLWrapper&) = delete;
  ~VornXMLWrapper();

  // Replaces the document with one holding only a root element named `text`. A null text or one that
  // is not an XML name leaves an empty, invalid document. Returns isValid().
  bool createNew(const char* text);
  // Replaces the document with `text` parsed. Anything but exactly one well-formed root element
  // (with optional comments, processing instructions and whitespace around it) leaves an empty,
  // invalid document. Returns isValid().
  bool loadFromContents(const char* text);

  // Marks the XML support as started; idempotent and cheap. Documents work without it: the parser
  // needs no global set-up, but the pair keeps the life of the support explicit.
  static void startup();
  // Destroys every document that still has a live VornXML handle (see VornXMLFactory) and marks the
  // support as stopped; idempotent. Handles are dead afterwards and answer as missing.
  static void shutdown();
  // Between startup() and shutdown().
  static bool isStarted();

  bool isValid() const { return valid_; }
  // Null when invalid.
  const char* rootName() const;
  // Elements matching `path`: all siblings of the last step's name, or 0/1 when it has an index.
  uint32_t count(const char* path) const;
  // The element's text ("" when it has none); null when missing.
  const char* text(const char* path) const;
  // The attribute's value; null when the element or the attribute is missing.
  const char* attribute(const char* path, const char* name) const;
  // Sets the element's text, creating missing elements on the way. A missing step's index may only
  // name the next sibling to append (so no run of filler elements is made). False, with the document
  // unchanged, for an invalid document or a malformed or unreachable path.
  bool setText(const char* path, const char* text);
  // Sets (or adds) an attribute; missing elements are created as by setText.
  bool setAttribute(const char* path, const char* name, const char* value);
  // Writes the document without declaration or indentation. `size` (when not null) always receives
  // the text's length without a terminator. Returns kSerialized when it fit (followed by a NUL when
  // there is room), kBufferTooSmall when it did not (nothing written), kInvalidDocument (size 0).
  uint32_t serialize(char* buffer, uint32_t capacity, uint32_t* size) const;

 private:
  void clear();

  std::unique_ptr<pugi::xml_document> document_;
  bool valid_ = false;
};

}  // namespace vorn
