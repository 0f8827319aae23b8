// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_tap.h"

#include <cstring>
#include <exception>
#include <vector>

#include "protocol/wire_constants.h"
#include "session_recorder.h"

namespace vorn {

SessionTap::SessionTap(const SessionOptions& options) : tap_(options.tap) {
  if (options.record.empty()) return;
  try {
    recorder_ = std::make_unique<SessionRecorder>(options.record);
  } catch (const std::exception& e) {
    throw SessionError(SessionError::Kind::Unavailable, e.what());
  }
  // The recorder sees what the application's tap sees, first.
  SessionRecorder& recorder = *recorder_;
  tap_ = [&recorder, tap = std::move(tap_)](const char* channel, bool sent, const unsigned char* bytes,
                                            uint32_t n) {
    recorder.recordMessage(channel, sent, bytes, n);
    if (tap) tap(channel, sent, bytes, n);
  };
}

SessionTap::~SessionTap() = default;

void SessionTap::onMessage(const char* channel, Remote::Direction direction, const unsigned char* bytes,
                           uint32_t n) {
  const bool sent = direction == Remote::Direction::Sent;
  // The channel first: the other channels' threads must not even read the main channel's secret_.
  if (sent && std::strcmp(channel, Remote::kMainChannel) == 0 && secret_) {
    // A password's reply: the tap sees its bytes blanked.
    std::vector<unsigned char> copy(bytes, bytes + n);
    const auto [offset, length] = *secret_;
    secret_.reset();
    for (uint32_t i = offset; i < offset + length && i < n; ++i) copy[i] = '*';
    tap_(channel, true, copy.data(), n);
    for (unsigned char& c : copy) c = 0;
    return;
  }
  tap_(channel, sent, bytes, n);
}

}  // namespace vorn
