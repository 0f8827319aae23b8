// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A recorded session arranged for playing it back: the main channel's messages in order (the host's
// calls, the module's service requests and the answers to both), the Reports and Sends that arrived
// during each call of the host with the answers they got, the cancellations the host sent with the
// point of the main channel where each went out, the session's options and the module it loaded.
//
// Thread safety: none; read-only once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/host/session_recording.h"

namespace vorn {

struct ScriptMessage {
  bool sentByHost = true;
  std::string bytes;
};

// A Report or Send of the module and the host's answer to it (empty when the recording ends first).
struct ScriptAsync {
  std::string request;
  std::string reply;
  // A Report of progress counts ("<done>/<total>"), paced by the module's clock (isProgressCount()).
  bool paced = false;
};

// A cancellation the host sent and the module's answer (empty when the recording ends first).
struct ScriptCancel {
  // The main channel's messages recorded before it went out: it is due once the replay has
  // played that many.
  size_t position = 0;
  std::string request;
  std::string reply;
};

// True for a Report whose text is a progress count: digits, '/', then digits or '?' (docs/formats.md,
// "Progress").
bool isProgressCount(const std::string& reportText);

class ReplayScript {
 public:
  // Reads the recording whole; raises std::runtime_error naming the file when it cannot be read.
  static ReplayScript read(const std::string& path);
  // Arranges entries as a recording holds them, in order.
  explicit ReplayScript(const std::vector<RecordedEntry>& entries);

  const std::vector<ScriptMessage>& main() const { return main_; }
  // The Reports and Sends per call of the host at the top, in the order the calls were made; those
  // that came before the first call are counted to it.
  const std::vector<std::vector<ScriptAsync>>& async() const { return async_; }
  // In the order they were sent.
  const std::vector<ScriptCancel>& cancels() const { return cancels_; }
  // What the session record says (defaults when the recording has none).
  const RecordedSession& session() const { return session_; }
  // From the module record: its path and SHA-256 (empty when the recording has none).
  const std::string& modulePath() const { return modulePath_; }
  const std::string& moduleSha256() const { return moduleSha256_; }

 private:
  std::vector<ScriptMessage> main_;
  std::vector<std::vector<ScriptAsync>> async_;
  std::vector<ScriptCancel> cancels_;
  RecordedSession session_;
  std::string modulePath_;
  std::string moduleSha256_;
};

}  // namespace vorn
