// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::PasswordStore: the secrets answered to GetPassword, read from files or environment
// variables when vorn-run starts (never from its command line, which other local users can read).
// A secret is never part of a message: errors name the password and its source only. The store
// overwrites the secrets when it is destroyed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn {

class PasswordStore {
 public:
  PasswordStore() = default;
  PasswordStore(const PasswordStore&) = delete;
  PasswordStore& operator=(const PasswordStore&) = delete;
  ~PasswordStore();

  // The password `name` is the contents of the file at `path`, without one trailing line break
  // (LF or CRLF). Raises RunError (ExitCode::kInputOutput) when the file cannot be read or is
  // larger than 64 KiB.
  void addFile(const std::string& name, const std::string& path);
  // The password `name` is the value of the environment variable `variable`. Raises RunError
  // (ExitCode::kInputOutput) when it is not set.
  void addEnvironment(const std::string& name, const std::string& variable);

  // The secret for `name` (the last one given), or null. Valid while the store lives.
  const std::string* find(const std::string& name) const;

 private:
  void add(const std::string& name, std::string secret);

  std::vector<std::pair<std::string, std::string>> secrets_;
};

}  // namespace vorn
