// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What watches a semaphore wait: given to a wait, it turns the wait into slices of at most its
// slice() (kWaitSlice unless it says otherwise) and is asked between them, and once more when the wait is
// satisfied, whether to go on. The host end uses it for deadlines and to notice a remote process that has
// ended; the remote end waits without one.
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

  // Called on the waiting thread each time the wait took the semaphore, before it returns: a peer
  // that signals more often than a slice lasts never lets a slice pass, and must not outrun a limit
  // of time for that. The peer has just shown that it acts, so only time belongs here. Throws to end
  // the wait, as check() does; the signal taken is lost with the abandoned transfer.
  virtual void checkSignalled(const char* channel, const char* awaited) {
    (void)channel;
    (void)awaited;
  }

  // A waitable handle of the platform (a Windows HANDLE) that the wait watches beside its
  // semaphore: once it is signalled, check() is asked at once instead of at the slice's end. The
  // host gives the remote's process. Null (the default, and always on POSIX): slices alone.
  virtual void* wakeHandle() const { return nullptr; }

  // How long a slice of the waits it watches lasts: the longest time between two check()s.
  virtual std::chrono::milliseconds slice() const { return kWaitSlice; }
};

}  // namespace Remote
