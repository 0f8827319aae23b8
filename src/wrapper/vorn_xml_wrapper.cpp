// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The document operations on pugixml, and the process-wide start and stop of the XML support.

#include "wrapper/vorn_xml_wrapper.h"

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "wrapper/internal/xml_document_registry.h"
#include "wrapper/internal/xml_path.h"

namespace vorn {
namespace {

// The `index`-th child element of `parent` named `name`, or an empty node.
pugi::xml_node nthChild(pugi::xml_node parent, const std::string& name, uint32_t index) {
  uint32_t seen = 0;
  for (pugi::xml_node child = parent.child(name.c_str()); child; child = child.next_sibling(name.c_str())) {
    if (seen++ == index) {
      return child;
    }
  }
  return pugi::xml_node();
}

uint32_t countChildren(pugi::xml_node parent, const std::string& name) {
  uint32_t count = 0;
  for (pugi::xml_node child = parent.child(name.c_str()); child; child = child.next_sibling(name.c_str())) {
    ++count;
  }
  return count;
}

// Collects the whole serialised text.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// The element named by `steps[0, stepCount)`, or an empty node when any step is missing.
pugi::xml_node walk(pugi::xml_node root, const std::vector<internal::XmlPath::Step>& steps,
                    size_t stepCount) {
  pugi::xml_node node = root;
  for (size_t i = 0; i < stepCount && node; ++i) {
    node = nthChild(node, steps[i].name, steps[i].index);
  }
  return node;
}

// The element named by `path`, created when missing. Checks the whole path before it changes
// anything, so a refused path leaves the document as it was: the first missing step's index must be
// the number of its existing siblings, and every step below it (inside a new element) index 0.
pugi::xml_node reach(pugi::xml_node root, const char* path) {
  internal::XmlPath parsed;
  if (!root || !parsed.parse(path)) {
    return pugi::xml_node();
  }
  const auto& steps = parsed.steps();
  pugi::xml_node node = root;
  size_t firstMissing = 0;
  for (; firstMissing < steps.size(); ++firstMissing) {
    pugi::xml_node next = nthChild(node, steps[firstMissing].name, steps[firstMissing].index);
    if (!next) {
      break;
    }
    node = next;
  }
  if (firstMissing == steps.size()) {
    return node;
  }
  if (steps[firstMissing].index != countChildren(node, steps[firstMissing].name)) {
    return pugi::xml_node();
  }
  for (size_t i = firstMissing + 1; i < steps.size(); ++i) {
    if (steps[i].index != 0) {
      return pugi::xml_node();
    }
  }
  for (size_t i = firstMissing; i < steps.size(); ++i) {
    node = node.append_child(steps[i].name.c_str());
    if (!node) {
      return node;
    }
  }
  return node;
}

}  // namespace

VornXMLWrapper::VornXMLWrapper() : document_(std::make_unique<pugi::xml_document>()) {}

VornXMLWrapper::~VornXMLWrapper() = default;

void VornXMLWrapper::clear() {
  document_->reset();
  valid_ = false;
}

bool VornXMLWrapper::createNew(const char* text) {
  clear();
  if (text == nullptr || !internal::XmlPath::isName(text, std::strlen(text))) {
    return false;
  }
  valid_ = static_cast<bool>(document_->append_child(text));
  if (!valid_) {
    clear();
  }
  return valid_;
}

bool VornXMLWrapper::loadFromContents(const char* text) {
  clear();
  if (text == nullptr) {
    return false;
  }
  // Parsed as a fragment so that text outside the root is kept rather than dropped, and refused
  // below: a document has exactly one root element and no text beside it.
  const pugi::xml_parse_result parsed =
      document_->load_string(text, pugi::parse_default | pugi::parse_fragment);
  if (!parsed) {
    clear();
    return false;
  }
  uint32_t elements = 0;
  for (pugi::xml_node child = document_->first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) {
      ++elements;
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      elements = 2;
    }
  }
  valid_ = elements == 1;
  if (!valid_) {
    clear();
  }
  return valid_;
}

void VornXMLWrapper::startup() { internal::XmlDocumentRegistry::instance().setStarted(true); }

void VornXMLWrapper::shutdown() {
  internal::XmlDocumentRegistry& registry = internal::XmlDocumentRegistry::instance();
  registry.releaseAll();
  registry.setStarted(false);
}

bool VornXMLWrapper::isStarted() { return internal::XmlDocumentRegistry::instance().started(); }

const char* VornXMLWrapper::rootName() const {
  return valid_ ? document_->document_element().name() : nullptr;
}

uint32_t VornXMLWrapper::count(const char* path) const {
  internal::XmlPath parsed;
  if (!valid_ || !parsed.parse(path)) {
    return 0;
  }
  const auto& steps = parsed.steps();
  const pugi::xml_node root = document_->document_element();
  if (steps.empty()) {
    return 1;
  }
  const pugi::xml_node parent = walk(root, steps, steps.size() - 1);
  if (!parent) {
    return 0;
  }
  const auto& last = steps.back();
  if (last.indexed) {
    return nthChild(parent, last.name, last.index) ? 1 : 0;
  }
  return countChildren(parent, last.name);
}

const char* VornXMLWrapper::text(const char* path) const {
  internal::XmlPath parsed;
  if (!valid_ || !parsed.parse(path)) {
    return nullptr;
  }
  const pugi::xml_node node = walk(document_->document_element(), parsed.steps(), parsed.steps().size());
  return node ? node.child_value() : nullptr;
}

const char* VornXMLWrapper::attribute(const char* path, const char* name) const {
  internal::XmlPath parsed;
  if (!valid_ || name == nullptr || !parsed.parse(path)) {
    return nullptr;
  }
  const pugi::xml_node node = walk(document_->document_element(), parsed.steps(), parsed.steps().size());
  const pugi::xml_attribute found = node.attribute(name);
  return found ? found.value() : nullptr;
}

bool VornXMLWrapper::setText(const char* path, const char* text) {
  if (!valid_ || text == nullptr) {
    return false;
  }
  pugi::xml_node node = reach(document_->document_element(), path);
  return node && node.text().set(text);
}

bool VornXMLWrapper::setAttribute(const char* path, const char* name, const char* value) {
  if (!valid_ || value == nullptr || name == nullptr || !internal::XmlPath::isName(name, std::strlen(name))) {
    return false;
  }
  pugi::xml_node node = reach(document_->document_element(), path);
  if (!node) {
    return false;
  }
  pugi::xml_attribute found = node.attribute(name);
  if (!found) {
    found = node.append_attribute(name);
  }
  return found && found.set_value(value);
}

uint32_t VornXMLWrapper::serialize(char* buffer, uint32_t capacity, uint32_t* size) const {
  if (!valid_) {
    if (size != nullptr) {
      *size = 0;
    }
    return kInvalidDocument;
  }
  StringWriter writer;
  document_->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // A document too large for the 32-bit size reports the largest size and never fits.
  const uint32_t length =
      writer.text.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(writer.text.size());
  if (size != nullptr) {
    *size = length;
  }
  if (buffer == nullptr || writer.text.size() > capacity) {
    return kBufferTooSmall;
  }
  std::memcpy(buffer, writer.text.data(), writer.text.size());
  if (writer.text.size() < capacity) {
    buffer[writer.text.size()] = '\0';
  }
  return kSerialized;
}

}  // namespace vorn
