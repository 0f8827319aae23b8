// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The small XML documents vorn-run exchanges with a module (docs/formats.md): the ones it answers
// (host information, context information, the input data model) and the ones it reads (the
// module information, the output data model).
#pragma once

#include <string>
#include <vector>

namespace vorn {

// <HostInformation name="vorn-run" version="..."/>
std::string hostInformationXml(const std::string& name, const std::string& version);
// <ContextInformation component="TEXT"/>
std::string contextInformationXml(const std::string& component);
// <DataModel><Column name="..." type="text"/>...</DataModel>; CSV carries no types, so every
// column is text.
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
