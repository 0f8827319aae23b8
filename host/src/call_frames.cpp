// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The module calls in progress on main, as the watch on the remote names them.

#include "session_impl.h"

namespace vorn {

void HostSession::Impl::watchCalls() {
  // Around every call: one update of the watch, and the context only built where there is one.
  if (calls_.empty()) {
    mainWatch_->setCall("", std::string(), std::nullopt);
    return;
  }
  // The innermost call is the one waited for; the context says what it was doing and inside what.
  const CallFrame& innermost = calls_.back();
  if (innermost.lastService.empty() && calls_.size() == 1) {
    mainWatch_->setCall(innermost.name, std::string(), innermost.deadline);
    return;
  }
  std::string context;
  if (!innermost.lastService.empty())
    context = " after serving its \"" + innermost.lastService + "\" request";
  for (auto frame = calls_.rbegin() + 1; frame != calls_.rend(); ++frame) {
    context += std::string(" inside \"") + frame->name + "\"";
  }
  mainWatch_->setCall(innermost.name, context, innermost.deadline);
}

}  // namespace vorn
