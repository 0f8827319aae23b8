// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The one way the transport makes a system call: retried while a signal interrupts it (EINTR), and
// on any other failure turned into a RemoteException right at the call, while errno is still the
// call's own.
#pragma once

#include <cerrno>
#include <string>

#include "transport/remote_exception.h"

namespace Remote {

// Runs `call` until it does not fail with EINTR and returns its last result; `failed(result)` tells
// a failure. errno is left as the last call set it.
template <typename Call, typename Failed>
auto retryOnInterrupt(Call&& call, Failed&& failed) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!failed(result) || errno != EINTR) return result;
  }
}

// As retryOnInterrupt, raising RemoteException(message, the system's text, errno, objectName) when
// the call fails.
template <typename Call, typename Failed>
auto checkedCall(const char* message, const std::string& objectName, Call&& call, Failed&& failed)
    -> decltype(call()) {
  auto result = retryOnInterrupt(call, failed);
  if (failed(result)) throw RemoteException::fromErrno(message, errno, objectName);
  return result;
}

// The usual convention: -1 is a failure.
template <typename Call>
auto checkedCall(const char* message, const std::string& objectName, Call&& call) -> decltype(call()) {
  return checkedCall(message, objectName, call, [](auto result) { return result == -1; });
}

}  // namespace Remote
