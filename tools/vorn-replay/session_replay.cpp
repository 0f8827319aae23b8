// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/session_replay.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include "protocol/wire_constants.h"
#include "vorn/host/session_error.h"
#include "vorn/module.h"

namespace vorn {

namespace {

// playRequest swaps the module path in a request of this name, and sameMessage then lets the path
// in its reply differ.
constexpr char kLoadRequest[] = "_define_target_library";
// How long the Reports and Sends of a finished call may take to arrive.
constexpr std::chrono::seconds kAsyncDeadline{10};

// Ends the wait for a module call once the replay has diverged.
struct Divergence : std::runtime_error {
  // Carries no details: run drops it and takes the report from divergence_ or asyncDivergence_.
  Divergence() : std::runtime_error("the replay diverged") {}
};

// Skips the four-byte length before the leading string and compares just the word, so a message
// too short to hold both counts as a request.
bool isReply(const std::string& bytes) {
  const size_t word = std::strlen(Remote::kReturn);
  return bytes.size() >= 4 + word && bytes.compare(4, word, Remote::kReturn) == 0;
}

// A reply does not name the call it answers, so the caller passes that name in answering; for
// requests it stays empty.
Remote::DecodedMessage decode(const std::string& bytes, const std::string& answering = {}) {
  return Remote::decodeMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), answering);
}

// The leading arguments of these calls are table handles whose services the module may ask for.
size_t handlesOf(const std::string& call) {
  static const std::map<std::string, size_t> handles = {
      {"vorn_initialise", 1},         {"vorn_create_component", 1},           {"quorext_create_peer", 1},
      {"vorn_component_beginExecution", 2}, {"vorn_component_beginInteraction", 1},
  };
  const auto found = handles.find(call);
  return found == handles.end() ? 0 : found->second;
}

// nth counts from zero among the arguments of the given kind, since nth-- runs only after the kind
// matched: nth 1 over Status, Uint, Uint gives the third argument. The pointer leads into m, so m
// must outlive it.
const Remote::DecodedArgument* argumentOf(const Remote::DecodedMessage& m, Remote::ArgumentKind kind, size_t nth = 0) {
  for (const Remote::DecodedArgument& argument : m.arguments) {
    if (argument.kind == kind && nth-- == 0) return &argument;
  }
  return nullptr;
}

int32_t statusOf(const Remote::DecodedMessage& m) {
  const Remote::DecodedArgument* status = argumentOf(m, Remote::ArgumentKind::Status);
  return status ? static_cast<int32_t>(status->number) : 0;
}

// The recorded answer of a service that returns a buffer, in the form the session writes it again:
// the bytes when they travelled, else as many placeholder bytes as the size the module learned.
ServiceAnswer bufferAnswer(const Remote::DecodedMessage& m) {
  // A missing result becomes VORN_RESULT_NOT_PROVIDED and a missing status 0; without a buffer
  // argument the bytes stay empty.
  ServiceAnswer answer{m.result.value_or(VORN_RESULT_NOT_PROVIDED), {}, statusOf(m)};
  if (const Remote::DecodedArgument* buffer = argumentOf(m, Remote::ArgumentKind::Buffer)) {
    answer.bytes = buffer->present ? buffer->bytes : std::string(static_cast<size_t>(buffer->number), '\0');
  }
  return answer;
}

// Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void appendInt(std::vector<unsigned char>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void appendString(std::vector<unsigned char>& out, const std::string& text) {
  appendInt(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// Plays one top-level call of the host per pass. While a call runs, the tap hands messages to
// onMessage, which checks them against the entry at cursor_, and the session asks this object for
// service answers, which come from recordedAnswer and asyncAnswer. cursor_, calls_ and divergence_
// are not reset here, so one object serves one run.
ReplayOutcome SessionReplay::run(const ReplayOptions& options) {
  options_ = options;
  asyncUsed_.clear();
  for (const auto& group : script_.async()) asyncUsed_.emplace_back(group.size(), false);
  SessionOptions sessionOptions;
  sessionOptions.remotePath = options.remotePath;
  sessionOptions.tap = [this](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    onMessage(channel, sent, bytes, n);
  };
  ReplayOutcome outcome;
  try {
    session_ = HostSession::start(*this, sessionOptions);
    // Messages nested in a call are consumed inside playRequest, so at the top of each pass
    // cursor_ should rest on the next top-level request.
    while (cursor_ < script_.main().size() && !divergence_) {
      const ScriptMessage& next = script_.main()[cursor_];
      if (!next.sentByHost || isReply(next.bytes)) {
        diverge("the recording holds a message of the module where a call of the host was due", &next.bytes, nullptr);
        break;
      }
      ++calls_;
      callName_ = decode(next.bytes).name;
      {
        // onAsyncRequest reads group_ under the same lock. Groups count from zero and calls from
        // one, so call 3 has group 2.
        std::lock_guard<std::mutex> lock(asyncMutex_);
        group_ = static_cast<size_t>(calls_ - 1);
      }
      playRequest();
      // Waits for the groups before this one only: after call 3 those of calls 1 and 2 must be
      // complete, while call 3's own may still come during call 4.
      if (!divergence_) awaitAsync(group_);
    }
    // No later call follows to collect the last group, so here all groups are awaited.
    if (!divergence_) awaitAsync(asyncUsed_.size());
  } catch (const Divergence&) {
  } catch (const SessionError& error) {
    // A session error that follows a divergence is not reported itself; the divergence found first
    // is the result.
    if (!divergence_) {
      outcome.calls = calls_;
      // playRequest has moved cursor_ past the request, so a cursor at the end means the recording
      // holds nothing after it, not even a reply.
      const bool recordedToo = cursor_ >= script_.main().size();
      const std::string where = "during call " + std::to_string(calls_) + " " + callName_;
      if (error.kind() == SessionError::Kind::Crashed) {
        outcome.kind = ReplayOutcome::Kind::Crashed;
        outcome.text = "the module crashed " + where + ": " + error.what() +
                       (recordedToo ? "\nthe recording ends in the same call: the crash is reproduced"
                                    : "\nin the recording this call was answered");
      } else {
        outcome.kind = ReplayOutcome::Kind::Failed;
        outcome.text = std::string("the session failed ") + where + ": " + error.what();
      }
      session_.reset();
      return outcome;
    }
  }
  // The session is dropped before asyncDivergence_ is read, so a mismatch noted while it ends
  // still counts.
  session_.reset();
  {
    std::lock_guard<std::mutex> lock(asyncMutex_);
    if (!divergence_ && asyncDivergence_) divergence_ = asyncDivergence_;
  }
  outcome.calls = calls_;
  if (divergence_) {
    outcome.kind = ReplayOutcome::Kind::Diverged;
    outcome.text = *divergence_;
  } else if (script_.cancellations() > 0) {
    // Only a note: the kind of the outcome is left as it was.
    outcome.text = "the recording holds " + std::to_string(script_.cancellations()) +
                   " cancellation(s) of the host; they were not sent again";
  }
  return outcome;
}

// Sends the request at cursor_, for run as well as for recordedAnswer when the host called the
// module while serving it. cursor_ moves on before the send, because the messages that arrive
// during the exchange are compared with the entries after the request.
void SessionReplay::playRequest() {
  const std::string& recorded = script_.main()[cursor_++].bytes;
  const Remote::DecodedMessage request = decode(recorded);
  // Handles are served before the request goes out, since the module may use them while the call
  // runs.
  for (size_t i = 0, n = handlesOf(request.name); i < n && i < request.arguments.size(); ++i) {
    session_->serveHandle(static_cast<int32_t>(request.arguments[i].number));
  }
  // open_ stacks the names of requests still without a reply; its top tells which one the next
  // reply answers.
  open_.push_back(request.name);
  // Tells onMessage that the next host message on the main channel is this request and not a
  // service answer; otherwise it would be compared with the entry after it.
  ownSend_ = true;
  if (request.name == Remote::kTerminate) {
    session_->terminate();
    return;
  }
  std::vector<unsigned char> bytes(recorded.begin(), recorded.end());
  if (request.name == kLoadRequest && !options_.modulePath.empty()) bytes = loadRequest(request);
  session_->exchangeRaw(bytes);
}

// Rebuilds the request field by field: name, handler number, the new path, the recorded second
// argument as a string and the third as a single byte.
std::vector<unsigned char> SessionReplay::loadRequest(const Remote::DecodedMessage& recorded) const {
  if (recorded.arguments.size() != 3) throw std::runtime_error("the recorded load request is malformed");
  std::vector<unsigned char> out;
  appendString(out, kLoadRequest);
  appendInt(out, static_cast<uint32_t>(recorded.handler));
  appendString(out, options_.modulePath);
  appendString(out, recorded.arguments[1].bytes);
  out.push_back(static_cast<unsigned char>(recorded.arguments[2].number));
  return out;
}

void SessionReplay::onMessage(const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
  const std::string actual(reinterpret_cast<const char*>(bytes), n);
  // ReplayScript leaves out empty messages, so they must not be compared here either.
  if (actual.empty()) return;
  if (std::strcmp(channel, Remote::kAsyncFromRemoteChannel) == 0) {
    if (!sent) onAsyncRequest(actual);
    return;
  }
  if (std::strcmp(channel, Remote::kMainChannel) != 0) return;
  if (!sent) {
    onModuleMessage(actual);
    return;
  }
  if (ownSend_) {
    ownSend_ = false;
    return;
  }
  // The session's answer to a service, written from the recorded one: it must come out the same.
  if (divergence_) return;
  const std::vector<ScriptMessage>& main = script_.main();
  // recordedAnswer only looked at this entry, so cursor_ still rests on it. The bytes must match
  // exactly, and only then does cursor_ move on.
  if (cursor_ >= main.size() || !main[cursor_].sentByHost || main[cursor_].bytes != actual) {
    diverge("the replay could not give the recorded answer", cursor_ < main.size() ? &main[cursor_].bytes : nullptr,
            &actual);
    return;
  }
  ++cursor_;
  // The answer closes the service request that onModuleMessage had put on open_.
  if (!open_.empty()) open_.pop_back();
}

// Anything but identical bytes passes only while the load request is the innermost open one and
// another module path was given. The caller must therefore compare before it pops open_.
bool SessionReplay::sameMessage(const std::string& recorded, const std::string& actual) const {
  if (recorded == actual) return true;
  // Another build of the module is loaded from another path, which the load's reply repeats.
  if (options_.modulePath.empty() || open_.empty() || open_.back() != kLoadRequest) return false;
  Remote::DecodedMessage a = decode(recorded, kLoadRequest), b = decode(actual, kLoadRequest);
  if (a.arguments.empty() || b.arguments.empty()) return false;
  // The path and the total size, which changes with the path's length, are made equal; every other
  // difference still fails the comparison.
  a.arguments[0].bytes = b.arguments[0].bytes;
  a.size = b.size;
  return a == b;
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

// Finds the recorded answer to the service request just received, without moving cursor_;
// onMessage does that once the session has written the answer.
Remote::DecodedMessage SessionReplay::recordedAnswer(const std::string& service) {
  if (divergence_) throw Divergence();
  const std::vector<ScriptMessage>& main = script_.main();
  // Calls the host made while serving the request come before its answer. With a recorded order of
  // request, host call, reply, answer, the call is played first and then the answer is found.
  while (cursor_ < main.size() && main[cursor_].sentByHost && !isReply(main[cursor_].bytes)) {
    playRequest();
    if (divergence_) throw Divergence();
  }
  if (cursor_ >= main.size() || !main[cursor_].sentByHost) {
    diverge("the recording holds no answer to " + service, cursor_ < main.size() ? &main[cursor_].bytes : nullptr,
            nullptr);
    throw Divergence();
  }
  return decode(main[cursor_].bytes, service);
}

// The arguments can be ignored here and in the other services: onModuleMessage has already
// compared the whole request with the recorded one.
ServiceAnswer SessionReplay::text(TextService which, int32_t, int32_t) {
  return bufferAnswer(recordedAnswer(serviceName(which)));
}

ServiceAnswer SessionReplay::password(int32_t, const std::string&, int32_t) {
  return bufferAnswer(recordedAnswer(Remote::kGetPassword));
}

ServiceAnswer SessionReplay::filePath(int32_t, const std::string&, int32_t) {
  return bufferAnswer(recordedAnswer(Remote::kGetFilePath));
}

// There is no value to return, but the lookup still plays nested host calls and raises Divergence
// when no answer is recorded.
void SessionReplay::trace(int32_t, const std::string&) { recordedAnswer(Remote::kTrace); }

FetchAnswer SessionReplay::bulkFetch(const FetchRequest&) {
  const Remote::DecodedMessage m = recordedAnswer(Remote::kBulkFetch);
  FetchAnswer answer;
  answer.result = m.result.value_or(VORN_RESULT_NOT_PROVIDED);
  answer.status = statusOf(m);
  if (const Remote::DecodedArgument* block = argumentOf(m, Remote::ArgumentKind::Block)) {
    answer.values.assign(block->entries.begin(), block->entries.end());
  }
  // Index 1 and 2 are the second and third Uint of the answer; the first is not used.
  const Remote::DecodedArgument* perRow = argumentOf(m, Remote::ArgumentKind::Uint, 1);
  const Remote::DecodedArgument* rows = argumentOf(m, Remote::ArgumentKind::Uint, 2);
  answer.valuesPerRow = perRow ? static_cast<uint32_t>(perRow->number) : 0;
  answer.rows = rows ? static_cast<uint32_t>(rows->number) : 0;
  return answer;
}

StatusAnswer SessionReplay::rewind(int32_t, int32_t) {
  const Remote::DecodedMessage m = recordedAnswer(Remote::kRewind);
  return StatusAnswer{m.result.value_or(VORN_RESULT_NOT_PROVIDED), statusOf(m)};
}

StatusAnswer SessionReplay::report(int32_t, const std::string&, int32_t) { return asyncAnswer(Remote::kReport); }
StatusAnswer SessionReplay::send(int32_t, const std::string&, int32_t) { return asyncAnswer(Remote::kSend); }

// Matches by content, not by position: the first unused entry with equal bytes is taken, so equal
// messages use up their entries in recorded order. With group_ 2 and five groups, groups 0 to 3
// are searched.
void SessionReplay::onAsyncRequest(const std::string& actual) {
  std::lock_guard<std::mutex> lock(asyncMutex_);
  // Clears a reply left from before, so that an unmatched message cannot be given it.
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
  if (!asyncDivergence_) {
    asyncDivergence_ = "first divergence in call " + std::to_string(group_ + 1) + " " + callName_ +
                       ": the recording holds no such message of the module there\n  recorded: nothing\n" +
                       "  replayed: " + Remote::describeMessage(decode(actual));
  }
  // Wakes awaitAsync on a mismatch too, which then ends its wait at once instead of running into
  // the deadline.
  asyncArrived_.notify_all();
}

// Hands out the reply that onAsyncRequest stored. There is just one slot, so a Report or Send must
// be answered before the next one reaches the tap. An unmatched message, or one whose reply was
// not recorded, raises Divergence.
StatusAnswer SessionReplay::asyncAnswer(const char* service) {
  std::lock_guard<std::mutex> lock(asyncMutex_);
  if (!asyncReply_ || asyncReply_->empty()) throw Divergence();
  const Remote::DecodedMessage m = decode(*asyncReply_, service);
  asyncReply_.reset();
  return StatusAnswer{m.result.value_or(VORN_RESULT_NOT_PROVIDED), statusOf(m)};
}

// group is an exclusive bound: 2 waits for groups 0 and 1, and 0 waits for none.
void SessionReplay::awaitAsync(size_t group) {
  std::unique_lock<std::mutex> lock(asyncMutex_);
  const auto allCame = [&] {
    if (asyncDivergence_) return true;
    for (size_t g = 0; g < group && g < asyncUsed_.size(); ++g) {
      if (std::find(asyncUsed_[g].begin(), asyncUsed_[g].end(), false) != asyncUsed_[g].end()) return false;
    }
    return true;
  };
  if (asyncArrived_.wait_for(lock, kAsyncDeadline, allCame)) {
    // Copies the mismatch to divergence_, which the loop in run checks; one found on the main
    // channel keeps precedence.
    if (asyncDivergence_ && !divergence_) divergence_ = asyncDivergence_;
    return;
  }
  // The deadline has passed: the earliest entry still unused is reported, under the number of the
  // call it was recorded in.
  for (size_t g = 0; g < group && g < asyncUsed_.size(); ++g) {
    for (size_t i = 0; i < asyncUsed_[g].size(); ++i) {
      if (asyncUsed_[g][i]) continue;
      divergence_ = "first divergence in call " + std::to_string(g + 1) +
                    ": a message of the module the recording holds did not come\n  recorded: " +
                    Remote::describeMessage(decode(script_.async()[g][i].request)) + "\n  replayed: nothing";
      return;
    }
  }
}

// Keeps the first divergence and ignores later ones. It must run before open_ is popped, because a
// reply can be described only with the name of the call it answers.
void SessionReplay::diverge(const std::string& what, const std::string* recorded, const std::string* replayed) {
  if (divergence_) return;
  const std::string answering = open_.empty() ? std::string() : open_.back();
  const auto show = [&](const std::string* bytes) {
    return bytes ? Remote::describeMessage(decode(*bytes, isReply(*bytes) ? answering : std::string()))
                 : std::string("nothing");
  };
  divergence_ = "first divergence in call " + std::to_string(calls_) + " " + callName_ + ": " + what +
                "\n  recorded: " + show(recorded) + "\n  replayed: " + show(replayed);
}

}  // namespace vorn
