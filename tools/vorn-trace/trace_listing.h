// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The listing vorn-trace prints of a recorded session: each message decoded by the message
// catalogue, indented by its nesting depth, with the time since the recording began; a reply also
// with the time its request took. The services a call made come nested under it, Reports and Sends
// where they arrived. As text for a person or as one JSON object per line.
//
// Thread safety: none.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "protocol/message_decoder.h"
#include "vorn/host/session_recording.h"

namespace vorn {

struct TraceOptions {
  bool json = false;
  // Only these calls of the host (and whatever nests inside them); all when empty. A name of a
  // Report or Send selects those messages.
  std::set<std::string> calls;
  // Bytes of each text or buffer shown in the text listing.
  size_t maxBytes = 64;
};

class TraceListing {
 public:
  TraceListing(std::ostream& out, TraceOptions options) : out_(out), options_(std::move(options)) {}

  void add(const RecordedEntry& entry);
  // Messages listed so far.
  uint64_t listed() const { return listed_; }

 private:
  void writeText(const RecordedEntry& entry, const Remote::DecodedMessage& message, int64_t tookNs);
  void writeJson(const RecordedEntry& entry, const Remote::DecodedMessage& message, int64_t tookNs);

  std::ostream& out_;
  TraceOptions options_;
  Remote::MessageDecoder decoder_;
  // Per channel: when each open request began, innermost last, and whether it is listed.
  struct Open {
    uint64_t at;
    bool shown;
  };
  std::map<std::string, std::vector<Open>> open_;
  uint64_t listed_ = 0;
};

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

}  // namespace vorn
