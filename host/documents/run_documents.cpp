// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "documents/run_documents.h"

#include <pugixml.hpp>
#include <sstream>

namespace vorn {
namespace {

// Raw format writes no indentation or line breaks. pugixml escapes special characters while
// saving, so the functions below can pass their strings in unescaped.
std::string serialize(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// Writes `problem` only on failure, and it may be null when the caller needs no reason. A failed
// parse can leave part of a tree in `document`, so callers return without reading it.
bool parse(pugi::xml_document& document, const std::string& xml, std::string* problem) {
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed && problem != nullptr) {
    *problem = std::string("not well-formed XML (") + parsed.description() + " at byte " +
               std::to_string(parsed.offset) + ")";
  }
  return static_cast<bool>(parsed);
}

}  // namespace

// Values go in through c_str(), here and in the functions below, so a string that holds a NUL is
// cut at it.
std::string hostInformationXml(const std::string& name, const std::string& version) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("HostInformation");
  root.append_attribute("name").set_value(name.c_str());
  root.append_attribute("version").set_value(version.c_str());
  return serialize(document);
}

std::string contextInformationXml(const std::string& component) {
  pugi::xml_document document;
  document.append_child("ContextInformation").append_attribute("component").set_value(component.c_str());
  return serialize(document);
}

std::string parametersXml(const std::vector<std::pair<std::string, std::string>>& parameters) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Parameters");
  // The name becomes an attribute and the value the element's text: the pair "limit", "a<b" gives
  // <Parameter name="limit">a&lt;b</Parameter>. Order and repeated names are kept.
  for (const auto& [name, value] : parameters) {
    pugi::xml_node parameter = root.append_child("Parameter");
    parameter.append_attribute("name").set_value(name.c_str());
    parameter.text().set(value.c_str());
  }
  return serialize(document);
}

std::string dataModelXml(const std::vector<DataModelColumn>& columns) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("DataModel");
  for (const DataModelColumn& column : columns) {
    pugi::xml_node node = root.append_child("Column");
    node.append_attribute("name").set_value(column.name.c_str());
    node.append_attribute("type").set_value(column.type.c_str());
  }
  return serialize(document);
}

// Gives each name the type "text", in the order received, ready for dataModelXml().
std::vector<DataModelColumn> textColumns(const std::vector<std::string>& names) {
  std::vector<DataModelColumn> columns;
  columns.reserve(names.size());
  for (const std::string& name : names) columns.push_back(DataModelColumn{name, "text"});
  return columns;
}

DataModelDocument parseDataModel(const std::string& xml) {
  DataModelDocument model;
  pugi::xml_document document;
  if (!parse(document, xml, &model.problem)) return model;
  const pugi::xml_node root = document.document_element();
  // The comparison is case-sensitive, and the name found goes into the problem text.
  if (std::string(root.name()) != "DataModel") {
    model.problem = std::string("its root element is <") + root.name() + ">, not <DataModel>";
    return model;
  }
  // Only direct children called Column are visited; other elements are skipped, and a column's
  // type is not read.
  for (const pugi::xml_node column : root.children("Column")) {
    const pugi::xml_attribute name = column.attribute("name");
    // True only when the attribute is absent. An empty name="" passes and is stored as an empty
    // string.
    if (!name) {
      model.problem = "a <Column> has no name";
      // Drops the columns gathered so far, so that a refused document does not hand out a partial
      // list.
      model.columns.clear();
      return model;
    }
    model.columns.emplace_back(name.value());
  }
  // Set only after the last column has been accepted; each earlier return leaves a problem text
  // instead.
  model.valid = true;
  return model;
}

ModuleInformationDocument parseModuleInformation(const std::string& xml) {
  ModuleInformationDocument information;
  pugi::xml_document document;
  // No reason is asked for, so malformed XML and a wrong root element look the same to the caller.
  if (!parse(document, xml, nullptr)) return information;
  const pugi::xml_node root = document.document_element();
  if (std::string(root.name()) != "ModuleInformation") return information;
  // Set before the details are read because none of them can fail the document: a missing name or
  // version simply becomes an empty string.
  information.valid = true;
  information.name = root.attribute("name").value();
  information.version = root.attribute("version").value();
  for (const pugi::xml_node parameter : root.children("Parameter")) {
    // as_bool() goes by the first character, so "1", "true" and "yes" count as required. A missing
    // attribute gives false and leaves the parameter out of the list.
    if (parameter.attribute("required").as_bool()) {
      information.requiredParameters.emplace_back(parameter.attribute("name").value());
    }
  }
  return information;
}

}  // namespace vorn
