// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// An observer of every message a channel sends and receives: tracing, recording a session, injecting
// faults. Off unless set; the remote program never sets one.
#pragma once

#include <cstdint>

namespace Remote {

enum class Direction { Sent, Received };

class MessageTap {
 public:
  virtual ~MessageTap() = default;
  // Called on the channel's thread with the whole message; the bytes are valid during the call only.
  virtual void onMessage(const char* channel, Direction direction, const unsigned char* bytes,
                         uint32_t n) = 0;
};

}  // namespace Remote
