// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The service handlers of a host session, one per table handle the module received.

#include "session_impl.h"

namespace vorn {

void HostSession::Impl::rethrowServiceFailure() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    for (auto& handler : handlers_) {
      if (!failure) failure = handler->takeFailure();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void HostSession::Impl::registerHandle(int32_t handle) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  if (mainRegistry_.find(handle) != nullptr) return;
  handlers_.push_back(std::make_unique<ServiceHandler>(
      services_, handle,
      [this](uint32_t offset, uint32_t length) { secret_ = std::make_pair(offset, length); },
      [this](const std::string& service) {
        if (calls_.empty()) return;
        calls_.back().lastService = service;
        watchCalls();
      }));
  asyncHandlers_.push_back(std::make_unique<ReportAndSendHandler>(*handlers_.back()));
  mainRegistry_.add(handle, *handlers_.back());
  asyncRegistry_.add(handle, *asyncHandlers_.back());
}

}  // namespace vorn
