// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <dlfcn.h>

#include "wrapper/module_library.h"

namespace vorn {

bool ModuleLibrary::open(const std::string& path) {
  close();
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // The loader's own text ("PATH: undefined symbol: foo").
    const char* text = dlerror();
    error_ = text != nullptr ? text : "cannot open the module library";
    return false;
  }
  error_.clear();
  return true;
}

ModuleLibrary::Function ModuleLibrary::function(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* address = dlsym(handle_, name);
  // POSIX guarantees that a function's address survives the trip through void*.
  return reinterpret_cast<Function>(address);
}

void ModuleLibrary::close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace vorn
