// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::SessionTap: what a host session sets on its channels when anything taps them: the
// recording first, when one was asked for, then the application's tap. A password's reply reaches
// both with its secret blanked.
//
// Thread safety: onMessage() runs on the thread that moves each message; blankNextReply() and the
// main channel's messages on the main channel's thread alone, so only that thread reads the secret.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "protocol/message_tap.h"
#include "vorn/host/host_session.h"

namespace vorn {

class SessionRecorder;

class SessionTap : public Remote::MessageTap {
 public:
  // Opens the recording options.record names (none when empty) and keeps options.tap. Raises
  // SessionError Unavailable when the recording cannot be written.
  explicit SessionTap(const SessionOptions& options);
  ~SessionTap() override;

  // False when nothing taps the messages: the channels need no tap then.
  bool active() const { return static_cast<bool>(tap_); }
  // The recording, or null.
  SessionRecorder* recorder() { return recorder_.get(); }
  // The next message sent on main holds a secret in its bytes [offset, offset + length).
  void blankNextReply(uint32_t offset, uint32_t length) { secret_ = std::make_pair(offset, length); }

  void onMessage(const char* channel, Remote::Direction direction, const unsigned char* bytes,
                 uint32_t n) override;

 private:
  std::unique_ptr<SessionRecorder> recorder_;
  // The recorder's and the application's, in that order.
  std::function<void(const char* channel, bool sent, const unsigned char* bytes, uint32_t n)> tap_;
  std::optional<std::pair<uint32_t, uint32_t>> secret_;
};

}  // namespace vorn
