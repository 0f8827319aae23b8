// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::SessionHandlers: the service handlers of a host session, a pair per table handle the module
// was given: one serves the module's requests on main, the other its Reports and Sends on
// async_fromremote, each entered in the registry its channel looks handlers up in. Both answer from
// the application's HostServices; an exception an application service throws is kept by its
// handler and raised on the main channel's thread once the call is done.
//
// Thread safety: serve() and rethrowFailure() may run on any thread; the channels look handlers up
// meanwhile (the registries serialise it). Handlers are never removed while the session lives.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "protocol/handler_registry.h"
#include "report_and_send_handler.h"
#include "service_handler.h"
#include "vorn/host/host_services.h"

namespace vorn {

class SessionHandlers {
 public:
  // `services` is not owned and must outlive the handlers; `onSecret` and `onServe` go to every
  // handler (see ServiceHandler).
  SessionHandlers(HostServices& services, std::function<void(uint32_t, uint32_t)> onSecret,
                  std::function<void(const std::string&)> onServe);

  // The registries of the main channel and of async_fromremote.
  Remote::HandlerRegistry& mainRegistry() { return mainRegistry_; }
  Remote::HandlerRegistry& asyncRegistry() { return asyncRegistry_; }

  // Answers the module's requests on `handle` from now on; nothing when it is answered already.
  void serve(int32_t handle);
  // Raises the first exception an application service threw since the last call, if any.
  void rethrowFailure();

 private:
  HostServices& services_;
  const std::function<void(uint32_t, uint32_t)> onSecret_;
  const std::function<void(const std::string&)> onServe_;
  Remote::HandlerRegistry mainRegistry_;
  Remote::HandlerRegistry asyncRegistry_;

  Remote::Mutex mutex_;
  std::deque<std::unique_ptr<ServiceHandler>> handlers_ GUARDED_BY(mutex_);
  std::deque<std::unique_ptr<ReportAndSendHandler>> asyncHandlers_ GUARDED_BY(mutex_);
};

}  // namespace vorn
