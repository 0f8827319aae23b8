// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/parameter_set.h"

#include <pugixml.hpp>

#include "vorn-run/run_error.h"

namespace vorn {

// Keeps named values in a list and fills it from an XML file. load() checks the document's shape
// and passes each parameter to set(), so a name repeated in the file ends with its last value. The
// latest call wins, so values meant to override the file must be set after load(). Parameters
// ahead of a bad element stay set when load() throws.
void ParameterSet::load(const std::string& path) {
  const std::string name = "parameters file \"" + path + "\"";
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  // Kept apart from parse errors, for which alone a byte offset is useful.
  if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error) {
    throw RunError(ExitCode::kInputOutput, "cannot read " + name);
  }
  if (!parsed) {
    throw RunError(ExitCode::kInputOutput, name + " is not well-formed XML: " + parsed.description() +
                                               " at byte " + std::to_string(parsed.offset));
  }
  const pugi::xml_node root = document.document_element();
  if (std::string(root.name()) != "Parameters") {
    throw RunError(ExitCode::kInputOutput,
                   name + ": the root element must be <Parameters>, not <" + root.name() + ">");
  }
  for (const pugi::xml_node child : root.children()) {
    // Stray text between the elements is skipped, not refused.
    if (child.type() != pugi::node_element) continue;
    const pugi::xml_attribute attribute = child.attribute("name");
    if (std::string(child.name()) != "Parameter" || !attribute || attribute.value()[0] == '\0') {
      throw RunError(ExitCode::kInputOutput,
                     name + ": every element in <Parameters> must be <Parameter name=\"...\">");
    }
    set(attribute.value(), child.text().get());
  }
}

// A replaced value keeps its place: a=1, b=2, then a=3 gives a=3, b=2.
void ParameterSet::set(const std::string& name, const std::string& value) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  entries_.emplace_back(name, value);
}

bool ParameterSet::has(const std::string& name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return true;
  }
  return false;
}

}  // namespace vorn
