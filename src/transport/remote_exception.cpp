// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The platform's own part, systemText() and fromLastError(), is in remote_exception_posix.cpp and
// remote_exception_win32.cpp.

#include "transport/remote_exception.h"

#include <utility>

namespace Remote {

RemoteException::RemoteException(std::string message, std::string detail, int errorNumber,
                                 std::string objectName)
    : message_(std::move(message)),
      detail_(std::move(detail)),
      errorNumber_(errorNumber),
      objectName_(std::move(objectName)) {}

RemoteException RemoteException::fromErrno(const char* message, int errorNumber, std::string objectName) {
  return RemoteException(message, systemText(errorNumber), errorNumber, std::move(objectName));
}

}  // namespace Remote
