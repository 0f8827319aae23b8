// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host session against a real remote process that breaks the protocol as its script says: the
// cases the host session fuzzer found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_remote_end.h"
#include "support/watchdog.h"
#include "vorn/host/host_session.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SessionError;
using Bytes = std::vector<unsigned char>;

Bytes word(uint32_t value) {
  return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

Bytes text(const std::string& value) {
  Bytes out = word(static_cast<uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Script steps: a tag byte, then the step's bytes.
Bytes answer(const Bytes& message) { return join({{'M'}, message}); }
Bytes rawRequest(uint32_t messageLength, uint32_t chunkLength, const Bytes& data = {}) {
  return join({{'R'}, word(messageLength), word(chunkLength), data});
}

// The dispatcher's replies to initialise(1) and to a call that carries the status alone.
const Bytes kInitialiseReply = join({text("return"), word(0), word(1), word(0)});
const Bytes kStatusReply = join({text("return"), word(0), word(0)});
class ScriptedRemoteTest : public ::testing::Test {
 protected:
  ~ScriptedRemoteTest() override { std::remove(scriptPath_.c_str()); }

  // A session whose remote is the scripted remote, playing `steps` in order.
  std::unique_ptr<HostSession> start(const std::vector<Bytes>& steps, vorn::SessionOptions options = {}) {
    std::ofstream file(scriptPath_, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (i > 0) file << vorn::test::kScriptSeparator;
      file.write(reinterpret_cast<const char*>(steps[i].data()), static_cast<std::streamsize>(steps[i].size()));
    }
    file.close();
    ::setenv("VORN_TEST_REMOTE_SCRIPT", scriptPath_.c_str(), 1);
    options.remotePath = VORN_SCRIPTED_REMOTE_PATH;
    // A session that missed the fault waits for an answer that never comes: this ends the wait.
    options.callDeadline = std::chrono::seconds(3);
    options.exitDeadline = std::chrono::milliseconds(0);
    return HostSession::start(services_, options);
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  vorn::HostServices services_;
  std::string scriptPath_ = ::testing::TempDir() + "remote-script-" + std::to_string(::getpid());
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
      {"a second chunk of 0 bytes", rawRequest(4000, 10, text("Report")), true},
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

}  // namespace
