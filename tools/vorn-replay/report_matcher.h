// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ReportMatcher: the Reports and Sends of a replayed module, matched with the recorded ones.
// They arrive on the session's receiver thread in no fixed order, so they are matched as a multiset,
// each within a call of where the recording holds it. Reports of progress counts, which a module
// paces by its clock, are accepted in any number and answered as the recording answered a Report of
// their table. The first that the recording does not hold is the matcher's divergence.
//
// Thread safety: onRequest() and takeReply() on the receiver thread, the rest on the replay's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cond_var.h"
#include "base/mutex.h"
#include "vorn-replay/replay_script.h"

namespace vorn {

class ReportMatcher {
 public:
  // `script` is not owned and must outlive the matcher.
  explicit ReportMatcher(const ReplayScript& script);

  // The replay plays the call `group` (counted from 0), named `name`.
  void newCall(size_t group, const std::string& name);
  // A Report or Send the module sent: matched, its recorded answer kept for takeReply().
  void onRequest(const std::string& actual);
  // The recorded answer to the message matched last, once; null when it matched none or the
  // recording ends before its answer.
  std::optional<std::string> takeReply();
  // Waits, with a deadline, for the recorded Reports and Sends of the calls before `group`. Returns
  // the divergence: the first message the recording does not hold, or one it holds that did not come.
  std::optional<std::string> await(size_t group);
  // The first message of the module the recording does not hold, if one came.
  std::optional<std::string> divergence();

 private:
  // The recorded Report whose answer a replayed progress count of `table` with `status` gets,
  // nearest to the current call: a count of the same table and status, else any Report of them;
  // null when the recording holds no Report of that table with that status. Under mutex_.
  const ScriptAsync* pacedTwin(int32_t table, int32_t status) const REQUIRES(mutex_);
  // Whether every recorded message of the calls before `group` came. Under mutex_.
  bool allCame(size_t group) const REQUIRES(mutex_);

  const ReplayScript& script_;
  Remote::Mutex mutex_;
  Remote::CondVar arrived_;
  size_t group_ GUARDED_BY(mutex_) = 0;
  std::string callName_ GUARDED_BY(mutex_);
  std::vector<std::vector<bool>> used_ GUARDED_BY(mutex_);  // per call, per recorded message
  std::optional<std::string> reply_ GUARDED_BY(mutex_);
  std::optional<std::string> divergence_ GUARDED_BY(mutex_);
};

}  // namespace vorn
