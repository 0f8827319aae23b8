// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Plays a recorded session's host side against a fresh VornRemote, with the session options the
// recording holds: sends the recorded calls as they were, answers the module's service requests with
// the recorded answers, sends each recorded cancellation at the point of the main channel where it
// went out, and compares every message the module sends with the recorded one, byte for byte.
// Reports and Sends, which arrive on their own thread in no fixed order, are matched by a
// ReportMatcher (vorn-replay/report_matcher.h); the answers are read back from the recording by
// vorn-replay/recorded_answers.h. The first message that differs, or a service the recording does not hold at
// that point, ends the replay as a divergence: the module gets "not provided" and no answer is awaited that
// cannot come.
//
// Thread safety: run() once, from one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn-replay/cancel_player.h"
#include "vorn-replay/replay_script.h"
#include "vorn-replay/report_matcher.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"

namespace vorn {

struct ReplayOptions {
  std::string remotePath;  // empty: the session's own search
  std::string modulePath;  // empty: the one the recording loaded
  // Told what of the recorded sandbox this kernel cannot apply; may be empty.
  std::function<void(const std::string&)> warning;
};

struct ReplayOutcome {
  enum class Kind { Identical, Diverged, Crashed, Failed };
  Kind kind = Kind::Identical;
  uint64_t calls = 0;  // calls of the host played, the last one included
  std::string text;    // what happened, for a person; when identical, a note or nothing
};

class SessionReplay : private HostServices {
 public:
  explicit SessionReplay(const ReplayScript& script)
      : script_(script), reports_(script), cancels_(script.cancels()) {}
  ReplayOutcome run(const ReplayOptions& options);
  // The options run() starts the session with: the recorded ones, with the remote and the module
  // of `options`.
  SessionOptions sessionOptions(const ReplayOptions& options) const;

 private:
  ServiceAnswer text(TextService which, int32_t handle, int32_t status) override;
  ServiceAnswer password(int32_t handle, const std::string& name, int32_t status) override;
  ServiceAnswer filePath(int32_t handle, const std::string& name, int32_t status) override;
  void trace(int32_t handle, const std::string& text) override;
  StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override;
  StatusAnswer send(int32_t handle, const std::string& data, int32_t status) override;
  FetchAnswer bulkFetch(const FetchRequest& request) override;
  StatusAnswer rewind(int32_t handle, int32_t status) override;

  // Sends the recorded request at the cursor and waits for its reply.
  void playRequest();
  // Sends the recorded cancellations whose point the cursor has reached, each waiting for its reply:
  // called just before the host's next message goes out, while the module waits for it. Raises
  // Divergence or SessionError for one that went otherwise, also one sent while the module ran.
  void sendDueCancellations();
  // From the tap of the host's message after which the module's turn comes: a cancellation due
  // there went out while the module was running, and goes out beside the main channel again.
  void startCancellationsWhileRunning();
  // Takes a divergence of the Reports and Sends as the replay's, unless it has one already.
  void takeAsyncDivergence();
  // Ends the cancellation in flight and the session.
  void endSession();
  // "call N NAME", for the texts.
  std::string where() const;
  // The recorded answer to the service the module just asked for, after the calls the host made
  // meanwhile; raises when the recording holds none.
  const std::string& recordedAnswer(const std::string& service);
  // The recorded answer to `service`, one that answers with a buffer; raises Divergence when the
  // recording holds none, or one whose size no message of the session could carry.
  ServiceAnswer recordedBufferAnswer(const char* service);
  // The recorded answer to the Report or Send (`service`) just matched; raises Divergence when
  // the recording holds none.
  StatusAnswer asyncAnswer(const char* service);
  void onMessage(const char* channel, bool sent, const unsigned char* bytes, uint32_t n);
  void onModuleMessage(const std::string& actual);
  bool sameMessage(const std::string& recorded, const std::string& actual) const;
  // Notes the first divergence; a reply is decoded as the answer to the innermost request open.
  void diverge(const std::string& what, const std::string* recorded, const std::string* replayed);

  const ReplayScript& script_;
  ReplayOptions options_;
  // Declared before the session: its receiver thread matches Reports and Sends here until it ends.
  ReportMatcher reports_;
  std::unique_ptr<HostSession> session_;
  size_t cursor_ = 0;
  uint64_t calls_ = 0;
  std::string callName_;
  bool ownSend_ = false;
  std::vector<std::string> open_;  // requests open on main, outermost first
  std::optional<std::string> divergence_;
  std::atomic<bool> ending_{false};
  // Declared after the session: it is destroyed first, ending a cancellation in flight.
  CancelPlayer cancels_;
  std::exception_ptr cancelFailure_;  // raised in the tap, where it cannot be thrown
};

}  // namespace vorn
