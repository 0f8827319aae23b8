// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::FilesystemRules: the Landlock ruleset of the sandbox. Everything the kernel's ABI can
// restrict is restricted, except beneath the paths added: there reading (and executing), or
// everything. On an ABI that confines signals, signals are confined to the sandboxed process and
// what it starts. Applies to the calling thread and to every thread and process it starts later.
#pragma once

#include <cstdint>
#include <string>

namespace Remote {

class FilesystemRules {
 public:
  // A ruleset for Landlock ABI `abi` (at least 1). Check valid() afterwards.
  explicit FilesystemRules(int abi);
  FilesystemRules(const FilesystemRules&) = delete;
  FilesystemRules& operator=(const FilesystemRules&) = delete;
  ~FilesystemRules();

  bool valid() const { return ruleset_ >= 0; }
  // Whether restrict() also confines signals.
  bool confinesSignals() const;

  // Lets the module read `path` and what lies beneath it. False when the path cannot be opened (it
  // does not exist, say): then nothing beneath it is allowed.
  bool allowRead(const std::string& path);
  // Lets the module read, write, create and remove beneath `path`.
  bool allowWrite(const std::string& path);
  // Applies the ruleset to the calling thread. False when the kernel refused it.
  bool restrict();

 private:
  bool allow(const std::string& path, uint64_t access);

  int abi_;
  uint64_t handled_ = 0;
  int ruleset_ = -1;
};

}  // namespace Remote
