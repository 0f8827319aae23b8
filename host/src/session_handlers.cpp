// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_handlers.h"

#include <exception>
#include <utility>

#include "base/mutex.h"

namespace vorn {

SessionHandlers::SessionHandlers(HostServices& services, std::function<void(uint32_t, uint32_t)> onSecret,
                                 std::function<void(const std::string&)> onServe)
    : services_(services), onSecret_(std::move(onSecret)), onServe_(std::move(onServe)) {}

void SessionHandlers::serve(int32_t handle) {
  Remote::MutexLock lock(mutex_);
  // A second pair for the same handle would split its failures and its last text between two
  // handlers.
  if (mainRegistry_.find(handle) != nullptr) return;
  // The pair is built and owned before it is registered, since a channel may look the handle up at
  // once.
  handlers_.push_back(std::make_unique<ServiceHandler>(services_, handle, onSecret_, onServe_));
  asyncHandlers_.push_back(std::make_unique<ReportAndSendHandler>(*handlers_.back()));
  mainRegistry_.add(handle, *handlers_.back());
  asyncRegistry_.add(handle, *asyncHandlers_.back());
}

void SessionHandlers::rethrowFailure() {
  std::exception_ptr failure;
  {
    Remote::MutexLock lock(mutex_);
    for (auto& handler : handlers_) {
      // Goes in the order the handles were served, not by time; once one failure is found, those
      // of later handlers stay for the next call.
      if (!failure) failure = handler->takeFailure();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vorn
