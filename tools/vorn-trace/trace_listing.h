// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The listing vorn-trace prints of a recorded session: each message decoded by the message
// catalogue, indented by its nesting depth, with the time since the recording began; a reply also
// with the time its request took. The services a call made come nested under it, and so do the
// Reports, Sends and cancellations that arrived while it ran (on channels of their own, each is
// placed under the request open on main at that point). As text for a person or as one JSON
// object per line.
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
  // Only these calls of the host (and whatever nests inside them, the Reports and Sends that came
  // during them included); all when empty. A name of a Report or Send selects those messages.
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
  // Per channel, each open request: when it began, whether it is listed, where it stands (the
  // depth shown, the request open on main it came during) and its name.
  struct Open {
    uint64_t at;
    bool shown;
    uint32_t depth;
    std::string name;
    std::string during;
  };
  void writeText(const RecordedEntry& entry, const Remote::DecodedMessage& message, int64_t tookNs,
                 const Open& at);
  void writeJson(const RecordedEntry& entry, const Remote::DecodedMessage& message, int64_t tookNs,
                 const Open& at);

  std::ostream& out_;
  TraceOptions options_;
  Remote::MessageDecoder decoder_;
  std::map<std::string, std::vector<Open>> open_;  // innermost last
  uint64_t listed_ = 0;
};

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

}  // namespace vorn
