// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/session_replay.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "protocol/message_catalogue.h"
#include "protocol/wire_constants.h"
#include "vorn-replay/recorded_answers.h"
#include "vorn-replay/recorded_message.h"
#include "vorn/host/session_error.h"
#include "vorn/module.h"

namespace vorn {

namespace {

constexpr const char* kLoadRequest = Remote::calls::DefineTargetLibrary::name;

// Ends the wait for a module call once the replay has diverged.
struct Divergence : std::runtime_error {
  // Carries no details: run drops it and takes the report from divergence_ or asyncDivergence_.
  Divergence() : std::runtime_error("the replay diverged") {}
};

}  // namespace

SessionOptions SessionReplay::sessionOptions(const ReplayOptions& options) const {
  SessionOptions applied = script_.session().options;
  // The remote is this one's, not the recorded path, which may be another build's or machine's.
  applied.remotePath = options.remotePath;
  if (applied.sandbox) {
    // The sandbox lets the module's own folder be read: the module this replay loads.
    if (!options.modulePath.empty()) applied.sandbox->module = options.modulePath;
    applied.sandbox->warning = options.warning;
  }
  return applied;
}

ReplayOutcome SessionReplay::run(const ReplayOptions& options) {
  options_ = options;
  SessionOptions sessionOptions = this->sessionOptions(options);
  sessionOptions.tap = [this](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    onMessage(channel, sent, bytes, n);
  };
  ReplayOutcome outcome;
  try {
    session_ = HostSession::start(*this, sessionOptions);
  } catch (const SessionError& error) {
    outcome.kind = ReplayOutcome::Kind::Failed;
    outcome.text = std::string("the session could not start: ") + error.what();
    return outcome;
  }
  try {
    while (cursor_ < script_.main().size() && !divergence_) {
      const ScriptMessage& next = script_.main()[cursor_];
      if (!next.sentByHost || isReply(next.bytes)) {
        diverge("the recording holds a message of the module where a call of the host was due", &next.bytes,
                nullptr);
        break;
      }
      ++calls_;
      callName_ = decode(next.bytes).name;
      cancels_.newCall();
      const auto group = static_cast<size_t>(calls_ - 1);
      reports_.newCall(group, callName_);
      playRequest();
      if (!divergence_) divergence_ = reports_.await(group);
    }
    if (!divergence_) divergence_ = reports_.await(script_.async().size());
    if (!divergence_) sendDueCancellations();
  } catch (const Divergence&) {
  } catch (const SessionError& error) {
    takeAsyncDivergence();
    if (!divergence_) {
      outcome.calls = calls_;
      const bool recordedToo = cursor_ >= script_.main().size();
      const std::string where = "during call " + std::to_string(calls_) + " " + callName_;
      const std::string ending = recordedToo
                                     ? "\nthe recording ends in the same call: the failure is reproduced"
                                     : "\nin the recording this call was answered";
      if (error.kind() == SessionError::Kind::Crashed) {
        outcome.kind = ReplayOutcome::Kind::Crashed;
        outcome.text =
            "the module crashed " + where + ": " + error.what() +
            (recordedToo ? "\nthe recording ends in the same call: the crash is reproduced" : ending);
      } else {
        outcome.kind = ReplayOutcome::Kind::Failed;
        outcome.text = std::string("the session failed ") + where + ": " + error.what() + ending;
      }
      endSession();
      return outcome;
    }
  }
  takeAsyncDivergence();
  endSession();
  outcome.calls = calls_;
  if (divergence_) {
    outcome.kind = ReplayOutcome::Kind::Diverged;
    outcome.text = *divergence_;
  } else if (cancels_.unsent() > 0) {
    outcome.text = "the recording holds " + std::to_string(cancels_.unsent()) +
                   " cancellation(s) sent after the session's last call; they were not sent again";
  }
  return outcome;
}

void SessionReplay::endSession() {
  cancels_.join();
  // What the session sends on its way out (TERMINATE after a divergence) is not the recording's.
  ending_ = true;
  session_.reset();
}

void SessionReplay::playRequest() {
  sendDueCancellations();
  const std::string& recorded = script_.main()[cursor_++].bytes;
  const std::string name = decode(recorded).name;
  for (const int32_t handle : tableHandles(recorded)) session_->serveHandle(handle);
  open_.push_back(name);
  ownSend_ = true;
  if (name == Remote::kTerminate) {
    session_->terminate();
    return;
  }
  const std::string& request = name == kLoadRequest && !options_.modulePath.empty()
                                   ? loadRequestFor(recorded, options_.modulePath)
                                   : recorded;
  session_->exchangeRaw(std::vector<unsigned char>(request.begin(), request.end()));
}

std::string SessionReplay::where() const { return "call " + std::to_string(calls_) + " " + callName_; }

void SessionReplay::sendDueCancellations() {
  if (cancelFailure_) std::rethrow_exception(std::exchange(cancelFailure_, nullptr));
  while (!divergence_ && cancels_.due(cursor_) != nullptr && cursor_ < script_.main().size()) {
    cancels_.send(*session_, where(), true);
  }
  if (const std::optional<std::string> divergence = cancels_.finish()) {
    if (!divergence_) divergence_ = divergence;
  }
  if (divergence_) throw Divergence();
}

void SessionReplay::startCancellationsWhileRunning() {
  const std::vector<ScriptMessage>& main = script_.main();
  if (divergence_ || cancelFailure_ || cursor_ >= main.size() || main[cursor_].sentByHost) return;
  try {
    while (cancels_.due(cursor_) != nullptr) cancels_.send(*session_, where(), false);
  } catch (...) {
    // The tap cannot raise: the replay's next step does.
    cancelFailure_ = std::current_exception();
  }
}

void SessionReplay::onMessage(const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
  if (ending_) return;
  const std::string actual(reinterpret_cast<const char*>(bytes), n);
  if (actual.empty()) return;
  if (std::strcmp(channel, Remote::kAsyncFromRemoteChannel) == 0) {
    if (!sent) reports_.onRequest(actual);
    return;
  }
  if (std::strcmp(channel, Remote::kAsyncToRemoteChannel) == 0) {
    cancels_.onMessage(sent, actual);
    return;
  }
  if (std::strcmp(channel, Remote::kMainChannel) != 0) return;
  if (!sent) {
    onModuleMessage(actual);
    return;
  }
  if (ownSend_) {
    ownSend_ = false;
    startCancellationsWhileRunning();
    return;
  }
  // The session's answer to a service, written from the recorded one: it must come out the same.
  if (divergence_) return;
  const std::vector<ScriptMessage>& main = script_.main();
  if (cursor_ >= main.size() || !main[cursor_].sentByHost || main[cursor_].bytes != actual) {
    diverge("the replay could not give the recorded answer",
            cursor_ < main.size() ? &main[cursor_].bytes : nullptr, &actual);
    return;
  }
  ++cursor_;
  if (!open_.empty()) open_.pop_back();
  startCancellationsWhileRunning();
}

bool SessionReplay::sameMessage(const std::string& recorded, const std::string& actual) const {
  if (recorded == actual) return true;
  // Another build of the module is loaded from another path, which the load's reply repeats.
  if (options_.modulePath.empty() || open_.empty() || open_.back() != kLoadRequest) return false;
  return sameLoadReplyButLibrary(recorded, actual);
}

// Checks a message of the module against the entry at cursor_ and keeps open_ in step: call A
// gives [A], a service request S within it [A, S], the answer to S [A] again, and A's reply [].
// After a divergence nothing is compared any more.
void SessionReplay::onModuleMessage(const std::string& actual) {
  if (divergence_) return;
  const std::vector<ScriptMessage>& main = script_.main();
  if (cursor_ >= main.size() || main[cursor_].sentByHost || !sameMessage(main[cursor_].bytes, actual)) {
    const std::string* recorded = nullptr;
    if (cursor_ < main.size()) recorded = &main[cursor_].bytes;
    diverge(cursor_ < main.size() && main[cursor_].sentByHost ? "the recording holds a call of the host here"
                                                              : "the module's message differs",
            recorded, &actual);
    return;
  }
  // recordedAnswer looks for the answer from here on, so the tap has to see a service request
  // before the service method runs.
  ++cursor_;
  if (isReply(actual)) {
    if (!open_.empty()) open_.pop_back();
  } else {
    open_.push_back(decode(actual).name);
  }
}

const std::string& SessionReplay::recordedAnswer(const std::string& service) {
  if (divergence_) throw Divergence();
  const std::vector<ScriptMessage>& main = script_.main();
  while (cursor_ < main.size() && main[cursor_].sentByHost && !isReply(main[cursor_].bytes)) {
    playRequest();
    if (divergence_) throw Divergence();
  }
  if (cursor_ >= main.size() || !main[cursor_].sentByHost) {
    diverge("the recording holds no answer to " + service,
            cursor_ < main.size() ? &main[cursor_].bytes : nullptr, nullptr);
    throw Divergence();
  }
  // A cancellation recorded while the module waited for this answer goes out before it.
  sendDueCancellations();
  return main[cursor_].bytes;
}

ServiceAnswer SessionReplay::recordedBufferAnswer(const char* service) {
  const std::string& reply = recordedAnswer(service);
  try {
    return bufferAnswer(service, reply, sessionOptions(options_).mainMaxMessageSize);
  } catch (const std::length_error& error) {
    diverge(std::string("the recording cannot be replayed: its answer to ") + service +
                " is unusable: " + error.what(),
            &reply, nullptr);
    throw Divergence();
  }
}

ServiceAnswer SessionReplay::text(TextService which, int32_t, int32_t) {
  return recordedBufferAnswer(serviceName(which));
}

ServiceAnswer SessionReplay::password(int32_t, const std::string&, int32_t) {
  return recordedBufferAnswer(Remote::services::GetPassword::name);
}

ServiceAnswer SessionReplay::filePath(int32_t, const std::string&, int32_t) {
  return recordedBufferAnswer(Remote::services::GetFilePath::name);
}

void SessionReplay::trace(int32_t, const std::string&) { recordedAnswer(Remote::services::Trace::name); }

FetchAnswer SessionReplay::bulkFetch(const FetchRequest&) {
  return fetchAnswer(recordedAnswer(Remote::services::BulkFetch::name));
}

StatusAnswer SessionReplay::rewind(int32_t, int32_t) {
  const char* service = Remote::services::Rewind::name;
  return statusAnswer(service, recordedAnswer(service));
}

StatusAnswer SessionReplay::report(int32_t, const std::string&, int32_t) {
  return asyncAnswer(Remote::services::Report::name);
}

StatusAnswer SessionReplay::send(int32_t, const std::string&, int32_t) {
  return asyncAnswer(Remote::services::Send::name);
}

StatusAnswer SessionReplay::asyncAnswer(const char* service) {
  const std::optional<std::string> reply = reports_.takeReply();
  if (!reply || reply->empty()) throw Divergence();
  return statusAnswer(service, *reply);
}

void SessionReplay::takeAsyncDivergence() {
  if (!divergence_) divergence_ = reports_.divergence();
}

void SessionReplay::diverge(const std::string& what, const std::string* recorded,
                            const std::string* replayed) {
  if (divergence_) return;
  const std::string replyTo = open_.empty() ? std::string() : open_.back();
  divergence_ = "first divergence in " + where() + ": " + what +
                "\n  recorded: " + describe(recorded, replyTo) +
                "\n  replayed: " + describe(replayed, replyTo);
  // Where the module notices a cancellation that reached it while it ran follows the clock.
  if (const ScriptCancel* cancel = cancels_.sentWhileRunning()) {
    const std::string before = cancel->position > 0 ? describe(&script_.main()[cancel->position - 1].bytes)
                                                    : std::string("the start");
    *divergence_ += "\nnote: the host cancelled while the module was running, after " + before +
                    "; where a module notices such a cancellation follows its clock";
  }
}

}  // namespace vorn
