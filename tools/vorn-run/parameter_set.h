// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ParameterSet: the parameters answered to GetParameters, from a <Parameters> file and from
// --param options (which replace a file's parameter of the same name), in first-seen order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn {

class ParameterSet {
 public:
  // Adds the parameters of the XML file at `path`:
  //   <Parameters><Parameter name="columns">name,city</Parameter>...</Parameters>
  // Raises RunError (ExitCode::kInputOutput) when the file cannot be read or is not such a document.
  void load(const std::string& path);
  // Sets `name` to `value`, replacing an earlier value of that name.
  void set(const std::string& name, const std::string& value);
  bool has(const std::string& name) const;
  // Every parameter, in first-seen order.
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace vorn
