// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A recorded session (SessionOptions::record): a pcap file of link type kRecordingLinkType, one record
// per message or fragment of a message, each opening with a 24-byte pseudo-header (little-endian):
//
//   offset  size  field
//   0       1     format version, 1
//   1       1     kind: 0 a message, 1 the session (text), 2 the module (text)
//   2       1     channel: 0 main, 1 async_toremote, 2 async_fromremote (0 for kinds 1 and 2)
//   3       1     direction: 0 sent by the host, 1 sent by the remote
//   4       4     nesting depth: requests open on the channel around the message
//   8       8     monotonic nanoseconds since the recording began
//   16      4     the whole message's length
//   20      4     the offset of this fragment's bytes in the message
//
// A message longer than kRecordingFragment bytes is split over several records with the same
// header but the offset. The session's text holds "key value" lines: the program and its version,
// the remote program, each option; the module's holds its path and its SHA-256 and comes just
// before the load request. A value escapes a backslash and a line break as \\ and \n.
// docs/formats.md describes the format in full.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/host/host_session.h"

namespace vorn {

// The first of the link types set aside for private use.
inline constexpr int kRecordingLinkType = 147;
inline constexpr uint32_t kRecordingHeaderSize = 24;
inline constexpr uint32_t kRecordingFragment = 65536;
inline constexpr uint8_t kRecordingVersion = 1;

enum class RecordKind : uint8_t { Message = 0, Session = 1, Module = 2 };

struct RecordedEntry {
  RecordKind kind = RecordKind::Message;
  std::string channel;  // "main", "async_toremote", "async_fromremote"; empty for the texts
  bool sentByHost = true;
  uint32_t depth = 0;
  uint64_t nanoseconds = 0;
  std::string bytes;  // the whole message (fragments joined), or the text
};

// Reads a recording back, message by message. Raises std::runtime_error, naming the file, when it
// cannot be opened, is of another link type, or holds a record that breaks the format.
class RecordingReader {
 public:
  explicit RecordingReader(const std::string& path);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // The next entry; false at the end of the file.
  bool next(RecordedEntry& entry);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of the module file at `path` in 64 lower-case hex digits, as a module record names
// the module it ran; nothing when the file cannot be read whole.
std::optional<std::string> moduleDigest(const std::string& path);

// The "key value" lines of a session or module record, in order, each value unescaped. A line
// without a space is a key with an empty value.
std::vector<std::pair<std::string, std::string>> recordLines(const std::string& text);

// What a session record says of the session that was recorded.
struct RecordedSession {
  std::string program;  // "vorn-host VERSION"; empty when the record does not say
  std::string remote;   // the VornRemote that ran
  // The options the session ran with; what the record does not hold keeps its default. The tap,
  // the recording itself and the sandbox's warning are not recorded.
  SessionOptions options;
  // Options the record names without a value this reader can use ("limits set" without the limits,
  // of an older recorder; a number out of range), each as its line.
  std::vector<std::string> unread;
};
RecordedSession readSessionRecord(const std::string& text);

}  // namespace vorn
