// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/replay_script.h"

#include <cctype>

#include "protocol/wire_constants.h"
#include "vorn-replay/recorded_message.h"

namespace vorn {

ReplayScript ReplayScript::read(const std::string& path) {
  RecordingReader reader(path);
  std::vector<RecordedEntry> entries;
  RecordedEntry entry;
  while (reader.next(entry)) entries.push_back(entry);
  return ReplayScript(entries);
}

namespace {

bool allDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool isPacedReport(const std::string& request) {
  Remote::Text text;
  return readRecordedRequest<Remote::services::Report>(request, text, Remote::Status{}) &&
         isProgressCount(text.value);
}

}  // namespace

bool isProgressCount(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos || !allDigits(text, 0, slash)) return false;
  return text.compare(slash + 1, std::string::npos, "?") == 0 || allDigits(text, slash + 1, text.size());
}

ReplayScript::ReplayScript(const std::vector<RecordedEntry>& entries) {
  async_.resize(1);
  bool firstCall = true;
  // Reports and Sends without their answer yet, oldest first: (call, index) in async_.
  std::vector<std::pair<size_t, size_t>> unanswered;
  for (const RecordedEntry& entry : entries) {
    if (entry.kind == RecordKind::Session) {
      session_ = readSessionRecord(entry.bytes);
      continue;
    }
    if (entry.kind == RecordKind::Module) {
      for (const auto& [key, value] : recordLines(entry.bytes)) {
        if (key == "path") modulePath_ = value;
        if (key == "sha256") moduleSha256_ = value;
      }
      continue;
    }
    // The empty message that closes a channel carries nothing to play.
    if (entry.bytes.empty()) continue;
    if (entry.channel == Remote::kMainChannel) {
      if (entry.sentByHost && entry.depth == 0 && !isReply(entry.bytes)) {
        if (!firstCall) async_.emplace_back();
        firstCall = false;
      }
      main_.push_back(ScriptMessage{entry.sentByHost, entry.bytes});
    } else if (entry.channel == Remote::kAsyncFromRemoteChannel) {
      if (!entry.sentByHost) {
        async_.back().push_back(ScriptAsync{entry.bytes, {}, isPacedReport(entry.bytes)});
        unanswered.emplace_back(async_.size() - 1, async_.back().size() - 1);
      } else if (!unanswered.empty()) {
        async_[unanswered.front().first][unanswered.front().second].reply = entry.bytes;
        unanswered.erase(unanswered.begin());
      }
    } else if (entry.channel == Remote::kAsyncToRemoteChannel) {
      // One cancellation at a time: a reply answers the latest request.
      if (entry.sentByHost) {
        cancels_.push_back(ScriptCancel{main_.size(), entry.bytes, {}});
      } else if (!cancels_.empty() && cancels_.back().reply.empty()) {
        cancels_.back().reply = entry.bytes;
      }
    }
  }
}

}  // namespace vorn
