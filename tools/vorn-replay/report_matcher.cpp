// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/report_matcher.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/mutex.h"
#include "protocol/message_catalogue.h"
#include "vorn-replay/recorded_message.h"

namespace vorn {
namespace {

// How long the Reports and Sends of a finished call may take to arrive.
constexpr std::chrono::seconds kAsyncDeadline{10};

}  // namespace

ReportMatcher::ReportMatcher(const ReplayScript& script) : script_(script) {
  for (const auto& group : script_.async()) used_.emplace_back(group.size(), false);
}

void ReportMatcher::newCall(size_t group, const std::string& name) {
  Remote::MutexLock lock(mutex_);
  group_ = group;
  callName_ = name;
}

void ReportMatcher::onRequest(const std::string& actual) {
  Remote::MutexLock lock(mutex_);
  reply_.reset();
  // Reports and Sends race the main channel: one may arrive a call early or late.
  const size_t last = std::min(group_ + 1, used_.size() - 1);  // the script holds one group at least
  for (size_t g = 0; g <= last; ++g) {
    for (size_t i = 0; i < used_[g].size(); ++i) {
      if (!used_[g][i] && script_.async()[g][i].request == actual) {
        used_[g][i] = true;
        reply_ = script_.async()[g][i].reply;
        arrived_.notifyAll();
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
      reply_ = twin->reply;
      return;
    }
  }
  if (!divergence_) {
    divergence_ = "first divergence in call " + std::to_string(group_ + 1) + " " + callName_ +
                  ": the recording holds no such message of the module there\n  recorded: nothing\n" +
                  "  replayed: " + describe(&actual);
  }
  arrived_.notifyAll();
}

std::optional<std::string> ReportMatcher::takeReply() {
  Remote::MutexLock lock(mutex_);
  return std::exchange(reply_, std::nullopt);
}

std::optional<std::string> ReportMatcher::divergence() {
  Remote::MutexLock lock(mutex_);
  return divergence_;
}

const ScriptAsync* ReportMatcher::pacedTwin(int32_t table, int32_t status) const {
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

bool ReportMatcher::allCame(size_t group) const {
  for (size_t g = 0; g < group && g < used_.size(); ++g) {
    for (size_t i = 0; i < used_[g].size(); ++i) {
      if (!used_[g][i] && !script_.async()[g][i].paced) return false;
    }
  }
  return true;
}

std::optional<std::string> ReportMatcher::await(size_t group) {
  Remote::MutexLock lock(mutex_);
  if (arrived_.waitFor(mutex_, kAsyncDeadline,
                       [&]() REQUIRES(mutex_) { return divergence_ || allCame(group); }))
    return divergence_;
  for (size_t g = 0; g < group && g < used_.size(); ++g) {
    for (size_t i = 0; i < used_[g].size(); ++i) {
      // A progress count the module's clock did not make due this time is not awaited.
      if (used_[g][i] || script_.async()[g][i].paced) continue;
      return "first divergence in call " + std::to_string(g + 1) +
             ": a message of the module the recording holds did not come\n  recorded: " +
             describe(&script_.async()[g][i].request) + "\n  replayed: nothing";
    }
  }
  return std::nullopt;
}

}  // namespace vorn
