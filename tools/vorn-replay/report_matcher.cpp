// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The Reports and Sends of the module, matched with the recorded ones as a multiset.

#include <algorithm>
#include <chrono>

#include "vorn-replay/recorded_message.h"
#include "vorn-replay/session_replay.h"

namespace vorn {

namespace {

// How long the Reports and Sends of a finished call may take to arrive.
constexpr std::chrono::seconds kAsyncDeadline{10};

}  // namespace

void SessionReplay::takeAsyncDivergence() {
  std::lock_guard<std::mutex> lock(asyncMutex_);
  if (!divergence_ && asyncDivergence_) divergence_ = asyncDivergence_;
}

void SessionReplay::onAsyncRequest(const std::string& actual) {
  std::lock_guard<std::mutex> lock(asyncMutex_);
  asyncReply_.reset();
  // Reports and Sends race the main channel: one may arrive a call early or late.
  const size_t last = std::min(group_ + 1, asyncUsed_.size() - 1);  // the script holds one group at least
  for (size_t g = 0; g <= last; ++g) {
    for (size_t i = 0; i < asyncUsed_[g].size(); ++i) {
      if (!asyncUsed_[g][i] && script_.async()[g][i].request == actual) {
        asyncUsed_[g][i] = true;
        asyncReply_ = script_.async()[g][i].reply;
        asyncArrived_.notify_all();
        return;
      }
    }
  }
  // A progress count paced by the clock comes as often as the module's clock says: any number of
  // them is as recorded, each answered as the recording answered such a Report.
  Remote::Text data;
  Remote::Status status;
  const std::optional<int32_t> table = readRecordedRequest<Remote::services::Report>(actual, data, status);
  if (table && isProgressCount(data.value)) {
    if (const ScriptAsync* twin = pacedTwin(*table, status.value)) {
      asyncReply_ = twin->reply;
      return;
    }
  }
  if (!asyncDivergence_) {
    asyncDivergence_ = "first divergence in call " + std::to_string(group_ + 1) + " " + callName_ +
                       ": the recording holds no such message of the module there\n  recorded: nothing\n" +
                       "  replayed: " + describe(&actual);
  }
  asyncArrived_.notify_all();
}

const ScriptAsync* SessionReplay::pacedTwin(int32_t table, int32_t status) const {
  const std::vector<std::vector<ScriptAsync>>& groups = script_.async();
  // A count Report of the same table and status, else (a fast run that made no count due) any
  // Report of that table and status; in the same call first, then the calls before it, nearest
  // first, then those after it.
  for (const bool countsOnly : {true, false}) {
    const auto twin = [&](const ScriptAsync& recorded) {
      if ((countsOnly && !recorded.paced) || recorded.reply.empty()) return false;
      Remote::Status recordedStatus;
      const std::optional<int32_t> recordedTable =
          readRecordedRequest<Remote::services::Report>(recorded.request, Remote::Text{}, recordedStatus);
      return recordedTable == table && recordedStatus.value == status;
    };
    for (size_t g = std::min(group_, groups.size() - 1) + 1; g-- > 0;) {
      for (const ScriptAsync& recorded : groups[g]) {
        if (twin(recorded)) return &recorded;
      }
    }
    for (size_t g = group_ + 1; g < groups.size(); ++g) {
      for (const ScriptAsync& recorded : groups[g]) {
        if (twin(recorded)) return &recorded;
      }
    }
  }
  return nullptr;
}

void SessionReplay::awaitAsync(size_t group) {
  std::unique_lock<std::mutex> lock(asyncMutex_);
  const auto allCame = [&] {
    if (asyncDivergence_) return true;
    for (size_t g = 0; g < group && g < asyncUsed_.size(); ++g) {
      for (size_t i = 0; i < asyncUsed_[g].size(); ++i) {
        if (!asyncUsed_[g][i] && !script_.async()[g][i].paced) return false;
      }
    }
    return true;
  };
  if (asyncArrived_.wait_for(lock, kAsyncDeadline, allCame)) {
    if (asyncDivergence_ && !divergence_) divergence_ = asyncDivergence_;
    return;
  }
  for (size_t g = 0; g < group && g < asyncUsed_.size(); ++g) {
    for (size_t i = 0; i < asyncUsed_[g].size(); ++i) {
      // A progress count the module's clock did not make due this time is not awaited.
      if (asyncUsed_[g][i] || script_.async()[g][i].paced) continue;
      divergence_ = "first divergence in call " + std::to_string(g + 1) +
                    ": a message of the module the recording holds did not come\n  recorded: " +
                    describe(&script_.async()[g][i].request) + "\n  replayed: nothing";
      return;
    }
  }
}

}  // namespace vorn
