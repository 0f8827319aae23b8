// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The small XML documents a host exchanges with a module (docs/formats.md): the ones it answers
// (host information, context information, parameters, the input data model) and the ones it reads
// (the module information, the output data model). ModuleRun and vorn-check both write them here.
//
// Thread safety: free functions without state.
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
struct DataModelColumn {
  std::string name;
  std::string type;  // text, integer, decimal, boolean
};
// <DataModel><Column name="..." type="..."/>...</DataModel>, in the order given.
std::string dataModelXml(const std::vector<DataModelColumn>& columns);
// Columns named `names`, each of type text: those of a RecordSource, which carries no types.
std::vector<DataModelColumn> textColumns(const std::vector<std::string>& names);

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
