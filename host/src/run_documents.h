// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The small XML documents a ModuleRun exchanges with a module (docs/formats.md): the ones it answers
// (host information, context information, parameters, the input data model) and the ones it reads
// (the module information, the output data model).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn {

// <HostInformation name="vorn-run" version="..."/>
std::string hostInformationXml(const std::string& name, const std::string& version);
// <ContextInformation component="TEXT"/>
std::string contextInformationXml(const std::string& component);
// <Parameters><Parameter name="NAME">VALUE</Parameter>...</Parameters>, in the order given.
std::string parametersXml(const std::vector<std::pair<std::string, std::string>>& parameters);
// <DataModel><Column name="..." type="text"/>...</DataModel>; a RecordSource carries no types, so
// every column is text.
std::string dataModelXml(const std::vector<std::string>& columns);

struct DataModelDocument {
  bool valid = false;   // a <DataModel> document
  std::string problem;  // why not, when not
  std::vector<std::string> columns;
};
DataModelDocument parseDataModel(const std::string& xml);

struct ModuleInformationDocument {
  bool valid = false;  // a <ModuleInformation> document
  std::string name;
  std::string version;
  std::vector<std::string> requiredParameters;
};
ModuleInformationDocument parseModuleInformation(const std::string& xml);

}  // namespace vorn
