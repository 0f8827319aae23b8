// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <utility>

#include "transport/remote_exception.h"

namespace Remote {

RemoteException RemoteException::fromLastError(const char* message, std::string objectName) {
  // Read first: nothing may run between the failed call and this that could set another code.
  const DWORD code = ::GetLastError();
  return fromErrno(message, static_cast<int>(code), std::move(objectName));
}

// The system's own words, in the user's default language, with the line ending it ends them with.
// Inserts ("%1") stay as they are: there is nothing to fill them with, and without
// FORMAT_MESSAGE_IGNORE_INSERTS a text that holds one is refused, or read past its arguments.
std::string RemoteException::systemText(int errorNumber) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(errorNumber), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    if (text != nullptr) ::LocalFree(text);
    return kUnknownDetail;
  }
  std::string detail(text, length);
  ::LocalFree(text);
  return detail;
}

}  // namespace Remote
