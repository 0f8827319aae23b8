// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host's handler of the module's service requests: reads each request, asks the application's
// HostServices, and writes the reply, both through the message's entry in the catalogue
// (protocol/message_ends.h), the same that the remote's service entries write and read. Registered
// under every handle the session hands to the module on the main channel; the asynchronous channel
// from the remote reaches it only for Report and Send, through ReportAndSendHandler.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "base/mutex.h"
#include "protocol/call_handler.h"
#include "vorn/host/host_services.h"

namespace vorn {

class ServiceHandler : public Remote::CallHandler {
 public:
  // `onSecret(offset, length)` is told where in the reply just written a secret lies, so that a tap
  // can blank it.
  // `onServe(name)` is told of each request served on the main channel, before it is answered.
  ServiceHandler(HostServices& services, int32_t handle, std::function<void(uint32_t, uint32_t)> onSecret,
                 std::function<void(const std::string&)> onServe);

  // Serves the main channel's requests: every service but Report and Send, which the remote sends
  // on the asynchronous channel alone and HostServices answers on the receiver thread alone.
  bool handleCall(const std::string& name, Remote::RemoteCall& call) override;
  // Serves Report and Send (for ReportAndSendHandler); false for any other request.
  bool handleMessage(const std::string& name, Remote::RemoteCall& call);

  // The first exception an application service threw since the last take, cleared by taking it.
  std::exception_ptr takeFailure();

 private:
  // Each serves one message (or one family, the message its parameter): false, with nothing
  // written, when the request does not hold the message's arguments.
  template <typename Message, TextService Which>
  bool serveText(Remote::RemoteCall& call);
  template <typename Message>
  bool serveKeyed(Remote::RemoteCall& call);
  bool serveTrace(Remote::RemoteCall& call);
  template <typename Message>
  bool serveMessage(Remote::RemoteCall& call);
  bool serveBulkFetch(Remote::RemoteCall& call);
  bool serveRewind(Remote::RemoteCall& call);
  // The application's answer, or `fallback` (not provided) when it throws; the exception is kept.
  template <typename Answer, typename Ask>
  Answer ask(Answer fallback, Ask&& ask);
  void remember(std::exception_ptr failure);

  HostServices& services_;
  int32_t handle_;
  std::function<void(uint32_t, uint32_t)> onSecret_;
  std::function<void(const std::string&)> onServe_;
  Remote::Mutex failureMutex_;
  std::exception_ptr failure_ GUARDED_BY(failureMutex_);
  // The bytes of the last text answer, which its reply may still send from (main's thread only).
  std::string lastText_;
};

}  // namespace vorn
