// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CallFrames: the module calls in progress on the main channel, innermost last (a service the
// module asked for may call the module again), each with its deadline, never later than the
// enclosing call's, and the last service request served inside it. The watch on the remote waits
// with the innermost call's deadline and names the calls when it reports one that failed.
//
// Thread safety: the main channel's thread alone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pausable_clock.h"
#include "remote_watch.h"

namespace vorn {

class CallFrames {
 public:
  // Neither is owned; both must outlive the frames.
  CallFrames(PausableClock& clock, RemoteWatch& watch) : clock_(clock), watch_(watch) {}

  // Enters the call `name` (of static storage), which may take `limit` (zero: no limit of its own).
  void enter(const char* name, std::chrono::milliseconds limit);
  // Leaves the innermost call; the enclosing one, if any, waits on with its own deadline.
  void leave();
  // The innermost call served the module's request `service`; nothing outside a call.
  void served(const std::string& service);

 private:
  struct Frame {
    const char* name;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string lastService;
  };
  // One update of the watch around every call, its context only built where there is one.
  void updateWatch();

  PausableClock& clock_;
  RemoteWatch& watch_;
  std::vector<Frame> frames_;
};

}  // namespace vorn
