// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What serves a request, found by the request's handler number.
#pragma once

#include <string>

#include "protocol/remote_call.h"

namespace Remote {

class CallHandler {
 public:
  virtual ~CallHandler() = default;

  // Serves the request `name`, whose arguments follow the read cursor of `call`. Returns true once the
  // complete reply, beginning with "return", is in the call buffer of the request's channel; false
  // when the handler does not take the request. A handler reads all its arguments before it does
  // anything else, and returns false without acting when call.readFailed() says they were cut short.
  virtual bool handleCall(const std::string& name, RemoteCall& call) = 0;
};

}  // namespace Remote
