// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What watches a semaphore wait: given to a wait, it turns the wait into slices of at most
// kWaitSlice and is asked between them whether to go on. The host end uses it for deadlines and to
// notice a remote process that has ended; the remote end waits without one.
#pragma once

#include <chrono>

namespace Remote {

// The longest time a watched wait goes without asking its monitor.
inline constexpr std::chrono::milliseconds kWaitSlice{50};

class WaitMonitor {
 public:
  virtual ~WaitMonitor() = default;

  // Called on the waiting thread each time a slice passed without the semaphore being signalled.
  // `channel` is the channel's name, `awaited` says what the wait is for ("a message", ...). Throws
  // to end the wait; the exception leaves the connector's transfer abandoned.
  virtual void check(const char* channel, const char* awaited) = 0;
};

}  // namespace Remote
