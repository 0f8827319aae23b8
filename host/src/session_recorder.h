// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Writes a session's messages into a recording (vorn/host/session_recording.h) as the session's tap
// sees them: GetPassword replies arrive here already blanked.
//
// Thread safety: record() may be called from every channel's thread at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vorn/host/host_session.h"
#include "vorn/host/session_recording.h"

typedef struct pcap pcap_t;
typedef struct pcap_dumper pcap_dumper_t;

namespace vorn {

// The session record's text: "key value" lines naming the program, its version, the remote program
// and each option (readSessionRecord() reads it back).
std::string describeSession(const SessionOptions& options, const std::string& remotePath);
// A value as a record's line holds it: a backslash and a line break escaped as \\ and \n.
std::string escapeRecordValue(const std::string& value);

class SessionRecorder {
 public:
  // Opens `path` for writing; raises std::runtime_error with the cause when it cannot.
  explicit SessionRecorder(const std::string& path);
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  void recordText(RecordKind kind, const std::string& text);
  void recordMessage(const char* channel, bool sentByHost, const unsigned char* bytes, uint32_t n);

 private:
  void write(RecordKind kind, uint8_t channel, bool sentByHost, uint32_t depth, const unsigned char* bytes,
             uint32_t n) REQUIRES(mutex_);

  Remote::Mutex mutex_;
  pcap_t* pcap_ = nullptr;
  pcap_dumper_t* dumper_ PT_GUARDED_BY(mutex_) = nullptr;
  std::chrono::steady_clock::time_point start_;
  uint32_t open_[3] GUARDED_BY(mutex_) = {0, 0, 0};       // requests open per channel
  std::vector<unsigned char> record_ GUARDED_BY(mutex_);  // the record being written
};

}  // namespace vorn
