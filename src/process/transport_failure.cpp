// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "process/transport_failure.h"

#include <exception>
#include <utility>

namespace Remote {
namespace {

thread_local std::exception_ptr keptFailure;

}  // namespace

void TransportFailure::store(const RemoteException& failure) {
  if (!keptFailure) keptFailure = std::make_exception_ptr(failure);
}

void TransportFailure::storeCurrent() {
  if (!keptFailure) keptFailure = std::current_exception();
}

void TransportFailure::rethrowIfAny() {
  if (!keptFailure) return;
  std::exception_ptr failure = std::exchange(keptFailure, nullptr);
  std::rethrow_exception(failure);
}

bool TransportFailure::pending() { return static_cast<bool>(keptFailure); }

}  // namespace Remote
