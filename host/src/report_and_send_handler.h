// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ReportAndSendHandler: a handle's service handler as the asynchronous channel from the remote
// sees it. That channel carries Report and Send alone and is served on the session's receiver
// thread; any other request there (only a broken or hostile remote sends one) gets the no-handler
// reply, so that no other service of the application runs on that thread and no password, whose
// blanking for the tap belongs to the main channel, ever travels on it.
#pragma once

#include <string>

#include "protocol/call_handler.h"
#include "protocol/wire_constants.h"
#include "service_handler.h"

namespace vorn {

class ReportAndSendHandler : public Remote::CallHandler {
 public:
  // `handler` is not owned and must outlive this one.
  explicit ReportAndSendHandler(ServiceHandler& handler) : handler_(handler) {}

  bool handleCall(const std::string& name, Remote::RemoteCall& call) override {
    return handler_.handleMessage(name, call);
  }

 private:
  ServiceHandler& handler_;
};

}  // namespace vorn
