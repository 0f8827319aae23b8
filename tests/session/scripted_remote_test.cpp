// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host session against a real remote process that breaks the protocol as its script says: the
// cases the host session fuzzer found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/environment_variable.h"
#include "support/fake_remote_end.h"
#include "support/test_platform.h"
#include "support/time_scale.h"
#include "support/watchdog.h"
#include "support/wire.h"
#include "vorn/host/host_session.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SessionError;
using vorn::test::Bytes;
using vorn::test::Wire;

// Script steps: a tag byte, then the step's bytes.
Bytes answer(const Bytes& message) { return Wire().raw("M").raw(message); }
Bytes asyncRequest(const Bytes& message) { return Wire().raw("A").raw(message); }
Bytes rawRequest(uint32_t messageLength, uint32_t chunkLength, const Bytes& data = {}) {
  return Wire().raw("R").u32(messageLength).u32(chunkLength).raw(data);
}

// The dispatcher's replies to initialise(1) and to a call that carries the status alone.
const Bytes kInitialiseReply = Wire().reply(0).i32(1).i32(0);
const Bytes kStatusReply = Wire().reply(0).i32(0);
// What the host answers a request that no handler takes.
const Bytes kNoHandlerReply = Wire().reply(2);
constexpr char kSecret[] = "the-secret-4711";

// Records which services were asked for, and on which thread.
class RecordingServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer password(int32_t, const std::string&, int32_t status) override {
    note("password");
    return {0, kSecret, status};
  }
  vorn::ServiceAnswer text(vorn::TextService, int32_t, int32_t status) override {
    note("text");
    return {0, "some text", status};
  }
  vorn::StatusAnswer report(int32_t, const std::string&, int32_t status) override {
    note("report");
    return {0, status};
  }
  // "nest" calls the module again from inside the service, through `session`.
  void trace(int32_t, const std::string& text) override {
    note("trace");
    if (text == "nest" && session != nullptr) session->request("inner");
  }
  HostSession* session = nullptr;
  std::vector<std::pair<std::string, std::thread::id>> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void note(const char* what) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(what, std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::thread::id>> calls_;
};

// The leading string of a message: the request's name, or "return".
std::string leadingName(const Bytes& message) {
  if (message.size() < 4) return "<cut>";
  const uint32_t n =
      message[0] | message[1] << 8 | message[2] << 16 | static_cast<uint32_t>(message[3]) << 24;
  if (n > message.size() - 4) return "<cut>";
  return std::string(message.begin() + 4, message.begin() + 4 + n);
}

// The messages the host sent on one channel, as its tap saw them.
class SentMessages {
 public:
  void record(const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent) messages_.emplace_back(channel, Bytes(bytes, bytes + n));
  }
  std::vector<Bytes> on(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Bytes> out;
    for (const auto& [name, message] : messages_) {
      if (name == channel) out.push_back(message);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Bytes>> messages_;
};

class ScriptedRemoteTest : public ::testing::Test {
 protected:
  ~ScriptedRemoteTest() override { std::remove(scriptPath_.c_str()); }

  // A session whose remote is the scripted remote, playing `steps` in order.
  std::unique_ptr<HostSession> start(const std::vector<Bytes>& steps, vorn::SessionOptions options = {}) {
    std::ofstream file(scriptPath_, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (i > 0) file << vorn::test::kScriptSeparator;
      file.write(reinterpret_cast<const char*>(steps[i].data()),
                 static_cast<std::streamsize>(steps[i].size()));
    }
    file.close();
    vorn::test::setEnvironmentVariable("VORN_TEST_REMOTE_SCRIPT", scriptPath_);
    options.remotePath = VORN_SCRIPTED_REMOTE_PATH;
    // A session that missed the fault waits for an answer that never comes: this ends the wait.
    options.callDeadline = std::chrono::seconds(3) * vorn::test::kTimeScale;
    options.exitDeadline = std::chrono::milliseconds(0);
    return HostSession::start(services_, options);
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  RecordingServices services_;
  std::string scriptPath_ =
      ::testing::TempDir() + "remote-script-" + std::to_string(vorn::test::currentProcessId());
};

// A chunk that breaks the chunk protocol on the channel the receiver thread serves ends the session
// as one on the main channel does, with a Protocol error that names the channel; the empty message
// is the remote's orderly end of that channel, and the session goes on.
TEST_F(ScriptedRemoteTest, AChunkOnTheAsyncChannelThatBreaksTheProtocolBreaksTheSession) {
  struct Case {
    const char* name;
    Bytes chunk;
    bool breaks;
  };
  const Case cases[] = {
      {"a chunk of 0 bytes", rawRequest(23, 0), true},
      {"a chunk above the chunk capacity", rawRequest(100000, 70000), true},
      {"a chunk above the message", rawRequest(10, 20), true},
      {"a second chunk of 0 bytes", rawRequest(4000, 10, Wire().str("Report")), true},
      {"the empty message", rawRequest(0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HostSession> session =
        start({answer(kInitialiseReply), c.chunk, answer(kStatusReply), answer(kStatusReply)});
    ASSERT_EQ(session->initialise(1).result, 0u);
    if (!c.breaks) {
      EXPECT_EQ(session->configure().result, 0u);
      continue;
    }
    try {
      session->configure();
      ADD_FAILURE() << "the call returned";
    } catch (const SessionError& e) {
      EXPECT_EQ(e.kind(), SessionError::Kind::Protocol) << e.what();
      EXPECT_THAT(e.what(), HasSubstr("async_fromremote"));
    }
    EXPECT_THROW(session->endExecution(), SessionError);
  }
}

// The remote sends Report and Send on async_fromremote and every other service request on the main
// channel. The host serves each only where it belongs, so that HostServices is asked on the thread
// it promises: Report and Send on the receiver thread, everything else on the calling thread.
TEST_F(ScriptedRemoteTest, EachServiceIsServedOnlyOnTheChannelItBelongsTo) {
  struct Case {
    const char* name;
    Bytes step;
    const char* channel;
    const char* service;  // what the application is asked, or null: the no-handler reply
  };
  const Case cases[] = {
      {"GetParameters on async_fromremote", asyncRequest(Wire().request("GetParameters", 1).u32(64).i32(0)),
       "async_fromremote", nullptr},
      {"Report on async_fromremote", asyncRequest(Wire().request("Report", 1).str("50%").i32(0)),
       "async_fromremote", "report"},
      {"Report on main", answer(Wire().request("Report", 1).str("50%").i32(0)), "main", nullptr},
      {"GetPassword on main", answer(Wire().request("GetPassword", 1).str("db").u32(64).i32(0)), "main",
       "password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.clear();
    SentMessages sent;
    vorn::SessionOptions options;
    options.tap = [&sent](const char* channel, bool isSent, const unsigned char* bytes, uint32_t n) {
      sent.record(channel, isSent, bytes, n);
    };
    std::unique_ptr<HostSession> session =
        start({answer(kInitialiseReply), c.step, answer(kStatusReply)}, options);
    ASSERT_EQ(session->initialise(1).result, 0u);
    ASSERT_EQ(session->configure().result, 0u);

    const auto calls = services_.calls();
    std::vector<Bytes> replies = sent.on(c.channel);
    if (std::string(c.channel) == "main")
      replies.erase(replies.begin(), replies.begin() + 2);  // the two calls
    ASSERT_EQ(replies.size(), 1u);
    const std::string reply(replies[0].begin(), replies[0].end());
    EXPECT_EQ(reply.find(kSecret), std::string::npos);
    if (c.service == nullptr) {
      EXPECT_TRUE(calls.empty()) << calls.front().first;
      EXPECT_EQ(replies[0], kNoHandlerReply);
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].first, c.service);
      // Report on the receiver thread, everything else on the thread that made the call.
      EXPECT_EQ(calls[0].second == std::this_thread::get_id(), std::string(c.service) != "report");
      EXPECT_NE(replies[0], kNoHandlerReply);
    }
  }
}

// A session that breaks inside a nested call closes its main channel at once, so the reply that the
// enclosing service writes afterwards never leaves; the tap is shown what went out, and not that.
TEST_F(ScriptedRemoteTest, TheTapSeesNoMessageThatABrokenSessionCouldNotSend) {
  SentMessages sent;
  vorn::SessionOptions options;
  options.tap = [&sent](const char* channel, bool isSent, const unsigned char* bytes, uint32_t n) {
    sent.record(channel, isSent, bytes, n);
  };
  // The nested call's answer is the empty message, which breaks the session.
  std::unique_ptr<HostSession> session =
      start({answer(kInitialiseReply), answer(Wire().request("Trace", 1).str("nest")), answer({})}, options);
  services_.session = session.get();
  ASSERT_EQ(session->initialise(1).result, 0u);
  EXPECT_THROW(session->request("outer"), SessionError);

  std::vector<std::string> names;
  for (const Bytes& message : sent.on("main")) names.push_back(leadingName(message));
  EXPECT_EQ(names, (std::vector<std::string>{"vorn_initialise", "vorn_component_request",
                                             "vorn_component_request"}));
  ASSERT_EQ(services_.calls().size(), 1u);
  EXPECT_EQ(services_.calls()[0].first, "trace");
}

}  // namespace
