// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "call_frames.h"

#include <utility>

namespace vorn {

void CallFrames::enter(const char* name, std::chrono::milliseconds limit) {
  Frame frame{name, std::nullopt, {}};
  if (limit.count() > 0) frame.deadline = clock_.now() + limit;
  // A call's deadline covers what it nests: a call made while serving the module's request ends no
  // later than the one that waits for it, whatever deadline it was given itself.
  if (!frames_.empty() && frames_.back().deadline &&
      (!frame.deadline || *frames_.back().deadline < *frame.deadline))
    frame.deadline = frames_.back().deadline;
  frames_.push_back(std::move(frame));
  updateWatch();
}

void CallFrames::leave() {
  frames_.pop_back();
  updateWatch();
}

void CallFrames::served(const std::string& service) {
  if (frames_.empty()) return;
  frames_.back().lastService = service;
  updateWatch();
}

void CallFrames::updateWatch() {
  if (frames_.empty()) {
    watch_.setCall("", std::string(), std::nullopt);
    return;
  }
  // The innermost call is the one waited for; the context says what it was doing and inside what.
  const Frame& innermost = frames_.back();
  if (innermost.lastService.empty() && frames_.size() == 1) {
    watch_.setCall(innermost.name, std::string(), innermost.deadline);
    return;
  }
  std::string context;
  if (!innermost.lastService.empty())
    context = " after serving its \"" + innermost.lastService + "\" request";
  for (auto frame = frames_.rbegin() + 1; frame != frames_.rend(); ++frame) {
    context += std::string(" inside \"") + frame->name + "\"";
  }
  watch_.setCall(innermost.name, context, innermost.deadline);
}

}  // namespace vorn
