// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ModuleLibrary: one open module library and the lookup of its symbols, the platform's own
// loader behind it: dlopen (RTLD_NOW | RTLD_LOCAL) and dlsym in module_library_posix.cpp,
// LoadLibraryA and GetProcAddress in module_library_win32.cpp. The library is closed when the object
// goes (or by close()); what it exported is then gone with it.
//
// Thread safety: one thread at a time.
#pragma once

#include <string>

namespace vorn {

class ModuleLibrary {
 public:
  // Any function's address, to be cast to its own type by the caller.
  using Function = void (*)();

  ModuleLibrary() = default;
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;
  ~ModuleLibrary() { close(); }

  // Opens the library at `path` (not empty), all its symbols bound now. False with error() telling
  // why (the loader's own text) when it cannot be opened; an open library is closed first.
  bool open(const std::string& path);
  // The exported function `name`, or null.
  Function function(const char* name) const;
  void close();

  bool isOpen() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vorn
