// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <string.h>

#include <cerrno>
#include <utility>

#include "transport/remote_exception.h"

namespace Remote {
namespace {

// strerror_r comes in two shapes; either gives the text or null.
[[maybe_unused]] const char* pickText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* pickText(const char* text, const char*) { return text; }

}  // namespace

RemoteException RemoteException::fromLastError(const char* message, std::string objectName) {
  return fromErrno(message, errno, std::move(objectName));
}

std::string RemoteException::systemText(int errorNumber) {
  if (errorNumber == 0) return kUnknownDetail;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  // glibc words every code, "Unknown error N" for those it does not know; that is no description.
  if (strerrorname_np(errorNumber) == nullptr) return kUnknownDetail;
#endif
  char buffer[256] = {};
  const char* text = pickText(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return kUnknownDetail;
  return text;
}

}  // namespace Remote
