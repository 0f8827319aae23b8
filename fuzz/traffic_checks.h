// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host session fuzzer's checks of what moved on the wire: the session's tap against what the
// fake remote end saw, and the host's own messages against the layouts the remote reads. Each check
// returns a description of the first fault it finds, or an empty string.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "support/fake_remote_end.h"

namespace vorn::test {

// What the session's tap was shown on one channel.
struct TapRecord {
  std::vector<Bytes> sent;
  std::vector<Bytes> received;
};

// The tap shows every message the fake end received, in order, byte for byte, except that the
// password of a GetPassword reply is blanked with '*' (and nothing else is); it shows every message
// the fake end sent, in order. Where the session ended while a message moved, the tap or the fake
// end may be one message ahead.
std::string checkTap(const char* channel, const TapRecord& tap, const Traffic& traffic,
                     const std::string& secret);

// Every message the host sent on `channel` begins with one of `names` or is a reply; a reply that
// follows one of the module's service requests has the layout the remote reads for that service:
// no more bytes than the capacity the module offered, a bulk fetch's counts describing exactly the
// values sent, nothing after the last field.
std::string checkHostMessages(const char* channel, const Traffic& traffic,
                              const std::set<std::string>& names);

}  // namespace vorn::test
