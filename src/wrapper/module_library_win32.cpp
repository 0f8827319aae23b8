// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include "transport/remote_exception.h"
#include "wrapper/module_library.h"

namespace vorn {

bool ModuleLibrary::open(const std::string& path) {
  close();
  // No dialog box of the system's for a library that is missing or broken: the failure is the
  // caller's to report. Added to the process's mode, never in place of it: the library's own start
  // (DllMain) may crash too.
  const UINT previous = ::GetErrorMode();
  ::SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = ::LoadLibraryA(path.c_str());
  const DWORD code = ::GetLastError();
  ::SetErrorMode(previous);
  if (module == nullptr) {
    // The system's own text for the loader's error, with the library's path in front.
    std::string text = Remote::RemoteException::systemText(static_cast<int>(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    error_ = path + ": " + text + " (error " + std::to_string(code) + ")";
    return false;
  }
  handle_ = module;
  error_.clear();
  return true;
}

ModuleLibrary::Function ModuleLibrary::function(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  FARPROC address = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
  Function typed = nullptr;
  static_assert(sizeof typed == sizeof address, "function pointers differ in size");
  __builtin_memcpy(&typed, &address, sizeof typed);
  return typed;
}

void ModuleLibrary::close() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace vorn
