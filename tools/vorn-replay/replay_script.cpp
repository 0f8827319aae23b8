// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/replay_script.h"

#include <sstream>

#include "protocol/wire_constants.h"

namespace vorn {

ReplayScript ReplayScript::read(const std::string& path) {
  RecordingReader reader(path);
  std::vector<RecordedEntry> entries;
  RecordedEntry entry;
  while (reader.next(entry)) entries.push_back(entry);
  return ReplayScript(entries);
}

namespace {

// A reply opens with the string "return"; everything else is a request.
bool isReply(const std::string& bytes) {
  const std::string word = Remote::kReturn;
  return bytes.size() >= 4 + word.size() && bytes.compare(4, word.size(), word) == 0;
}

}  // namespace

ReplayScript::ReplayScript(const std::vector<RecordedEntry>& entries) {
  async_.resize(1);
  bool firstCall = true;
  // Reports and Sends without their answer yet, oldest first: (call, index) in async_.
  std::vector<std::pair<size_t, size_t>> unanswered;
  for (const RecordedEntry& entry : entries) {
    if (entry.kind == RecordKind::Module) {
      std::istringstream lines(entry.bytes);
      for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        if (key == "path") modulePath_ = line.substr(space + 1);
        if (key == "sha256") moduleSha256_ = line.substr(space + 1);
      }
      continue;
    }
    // The session's text and the empty message that closes a channel carry nothing to play.
    if (entry.kind != RecordKind::Message || entry.bytes.empty()) continue;
    if (entry.channel == Remote::kMainChannel) {
      if (entry.sentByHost && entry.depth == 0 && !isReply(entry.bytes)) {
        if (!firstCall) async_.emplace_back();
        firstCall = false;
      }
      main_.push_back(ScriptMessage{entry.sentByHost, entry.bytes});
    } else if (entry.channel == Remote::kAsyncFromRemoteChannel) {
      if (!entry.sentByHost) {
        async_.back().push_back(ScriptAsync{entry.bytes, {}});
        unanswered.emplace_back(async_.size() - 1, async_.back().size() - 1);
      } else if (!unanswered.empty()) {
        async_[unanswered.front().first][unanswered.front().second].reply = entry.bytes;
        unanswered.erase(unanswered.begin());
      }
    } else if (entry.channel == Remote::kAsyncToRemoteChannel && entry.sentByHost) {
      ++cancellations_;
    }
  }
}

}  // namespace vorn
