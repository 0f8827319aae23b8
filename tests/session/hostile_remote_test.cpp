// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host session against a remote end that breaks the protocol (hostile_remote, started in place
// of VornRemote): each breach ends the call as a Protocol error that names the call, never as
// anything the host could mistake for a failing machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/watchdog.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/module_run.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SessionError;

class HostileRemoteTest : public ::testing::Test {
 protected:
  static vorn::SessionOptions withDeadline() {
    vorn::SessionOptions options;
    options.callDeadline = std::chrono::seconds(30);
    return options;
  }
  std::unique_ptr<HostSession> start(vorn::SessionOptions options = withDeadline()) {
    options.remotePath = VORN_HOSTILE_REMOTE_PATH;
    return HostSession::start(services_, options);
  }
  // The error that the request `text` ended with.
  static SessionError requestError(HostSession& session, const std::string& text) {
    try {
      session.request(text);
    } catch (const SessionError& e) {
      return e;
    }
    ADD_FAILURE() << "expected a session error";
    return SessionError(SessionError::Kind::Cancelled, "no error");
  }
  // Runs `call`, which must end in a Protocol error naming `name`.
  template <typename Call>
  static void expectProtocolError(const char* name, Call call) {
    try {
      call();
      ADD_FAILURE() << "expected a session error";
    } catch (const SessionError& e) {
      EXPECT_STREQ(vorn::kindName(e.kind()), vorn::kindName(SessionError::Kind::Protocol)) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(std::string("\"") + name + "\"")) << e.what();
    }
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  vorn::HostServices services_;
};

TEST_F(HostileRemoteTest, ABulkFetchReplyWithMoreValuesThanAskedForIsAProtocolError) {
  auto session = start();
  // Keeping to the count, the same peer is believed: what is refused is the surplus alone.
  ASSERT_EQ(session->request("extra 0").result, 0u);
  const vorn::BulkFetchResult block = session->bulkFetch(3);
  EXPECT_EQ(block.values, (std::vector<vorn::Value>{"v0", "v1", "v2"}));
  EXPECT_EQ(block.rows, 3u);

  ASSERT_EQ(session->request("extra 1").result, 0u);
  expectProtocolError("vorn_component_bulkFetch", [&] { session->bulkFetch(3); });
  EXPECT_THROW(session->configure(), SessionError) << "a broken session stays broken";
}

struct HeaderCase {
  const char* what;
  uint32_t messageLength;
  uint32_t chunkLength;
};

// The segment's header is the remote's to write while the host waits for a reply.
constexpr HeaderCase kHeaderCases[] = {
    {"a chunk of no bytes", 64, 0},
    {"a chunk larger than the segment", 64, 0xFFFFFFF0u},
    {"a chunk longer than the message", 8, 9},
};

TEST_F(HostileRemoteTest, AMalformedHeaderWhileTheHostWaitsIsAProtocolError) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.what);
    auto session = start();
    const std::string text =
        "header " + std::to_string(c.messageLength) + " " + std::to_string(c.chunkLength);
    expectProtocolError("vorn_component_request", [&] { session->request(text); });
  }
}

struct ClaimCase {
  const char* channel;
  uint32_t claimed;
  uint32_t limit;
};

// A header claims its message's length before the bytes come: without a bound, a claim of 4 GiB with
// one chunk sent again and again would have the host allocate all of it.
TEST_F(HostileRemoteTest, AMessageClaimingMoreThanItsChannelsLimitIsRefusedAtItsHeader) {
  const vorn::SessionOptions defaults;
  const ClaimCase cases[] = {
      {"main", 300u << 20, defaults.mainMaxMessageSize},
      {"main", 0xFFFFFFFFu, defaults.mainMaxMessageSize},
      {"main", 4097, 4096},
      // A Report: the receiver thread refuses it, and the call waiting on main ends with its error.
      {"async_fromremote", 64u << 20, defaults.asyncFromRemoteMaxMessageSize},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + ", " + std::to_string(c.claimed) + " bytes claimed");
    vorn::SessionOptions options = withDeadline();
    options.mainMaxMessageSize = std::string(c.channel) == "main" ? c.limit : defaults.mainMaxMessageSize;
    auto session = start(options);
    const SessionError e =
        requestError(*session, "claim " + std::string(c.channel) + " " + std::to_string(c.claimed));
    EXPECT_STREQ(vorn::kindName(e.kind()), vorn::kindName(SessionError::Kind::Protocol)) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("\"vorn_component_request\""));
    EXPECT_THAT(e.what(), HasSubstr("channel \"" + std::string(c.channel) + "\""));
    EXPECT_THAT(e.what(), HasSubstr("message length " + std::to_string(c.claimed) + " exceeds the limit of " +
                                    std::to_string(c.limit) + " bytes"));
  }
}

TEST_F(HostileRemoteTest, AReplyThatKeepsTheLineBusyStillEndsAtTheCallsDeadline) {
  // One byte every 40 ms: every wait of the host is woken before a 50 ms slice of it ends.
  auto session = start();
  // The remote answers before the deadline that matters is set: under valgrind it takes seconds to start.
  ASSERT_EQ(session->initialise(1).result, 0u);
  session->setCallDeadline(std::chrono::seconds(3));
  const auto begun = std::chrono::steady_clock::now();
  const SessionError e = requestError(*session, "trickle 1048576 40");
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  EXPECT_STREQ(vorn::kindName(e.kind()), vorn::kindName(SessionError::Kind::DeadlinePassed)) << e.what();
  EXPECT_THAT(e.what(), HasSubstr("the next chunk of a message during the call \"vorn_component_request\""));
  // Generous: what matters is that it ends near the deadline, not when the peer gives up after 30 s.
  EXPECT_LT(took.count(), 20000) << e.what();
}

TEST_F(HostileRemoteTest, ATerminateNeverAnsweredEndsAtTheExitDeadlineNotTheCallDeadline) {
  // The call deadline stays at its default of an hour; a host that ends its session must not wait it.
  vorn::SessionOptions options;
  options.exitDeadline = std::chrono::seconds(1);
  auto session = start(options);
  ASSERT_EQ(session->request("mute-terminate").result, 0U);
  const auto begun = std::chrono::steady_clock::now();
  try {
    session->terminate();
    ADD_FAILURE() << "expected a session error";
  } catch (const SessionError& e) {
    EXPECT_STREQ(vorn::kindName(e.kind()), vorn::kindName(SessionError::Kind::DeadlinePassed)) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("during the call \"TERMINATE\"")) << e.what();
  }
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  // Generous: what matters is that it ends near the exit deadline, not when the peer gives up after 30 s.
  EXPECT_LT(took.count(), 20000);
}

// Counts the application's password answers; the password would be the secret.
class PasswordServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer password(int32_t, const std::string&, int32_t status) override {
    ++asked;
    return {0, "hostile-secret", status};
  }
  std::atomic<int> asked{0};
};

TEST_F(HostileRemoteTest, OnlyReportsAndSendsAreServedOnTheChannelFromTheRemote) {
  // That channel is served on the receiver thread: a password asked for there would be answered on a
  // thread the application does not expect, and its reply would pass the tap unblanked.
  PasswordServices services;
  std::mutex tapMutex;
  std::string tapped;
  vorn::SessionOptions options;
  options.remotePath = VORN_HOSTILE_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(30);
  options.tap = [&](const char*, bool, const unsigned char* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(tapMutex);
    tapped.append(reinterpret_cast<const char*>(bytes), n);
  };
  auto session = HostSession::start(services, options);
  ASSERT_EQ(session->initialise(1).result, 0u);
  EXPECT_EQ(session->request("async-password db").result, 0u);
  EXPECT_EQ(services.asked.load(), 0) << "the application was asked for a password on the receiver thread";
  {
    std::lock_guard<std::mutex> lock(tapMutex);
    EXPECT_THAT(tapped, ::testing::Not(HasSubstr("hostile-secret")));
  }
  EXPECT_EQ(session->terminate(), 0) << "a refused request does not break the session";
}

TEST_F(HostileRemoteTest, ALoadFailureFromARemoteWithoutItsReasonIsReportedWithoutOne) {
  // A remote that predates "_last_load_failure" answers it with the no-handler reply: the load has
  // failed, no reason is known, and the session goes on.
  auto session = start();
  const vorn::LoadResult load = session->defineTargetLibrary("/no/such/module.so");
  EXPECT_EQ(load.result, 1u);
  EXPECT_EQ(load.failure, "");
  EXPECT_EQ(session->lastLoadFailure(), "");
  EXPECT_EQ(session->initialise(1).result, 0u);
  EXPECT_EQ(session->terminate(), 0);

  // ModuleRun says what it knows: the result, and what a failing load can mean.
  vorn::ModuleRunOptions options;
  options.module = VORN_HOSTILE_REMOTE_PATH;  // any file: the remote loads nothing
  options.session = withDeadline();
  options.session.remotePath = VORN_HOSTILE_REMOTE_PATH;
  vorn::ModuleRun run(options);
  try {
    run.information();
    ADD_FAILURE() << "the load did not fail";
  } catch (const vorn::ModuleRunError& e) {
    EXPECT_EQ(e.kind(), vorn::ModuleRunError::Kind::NotLoaded);
    const std::string name = std::filesystem::path(VORN_HOSTILE_REMOTE_PATH).filename().string();
    EXPECT_THAT(e.what(), HasSubstr("cannot load " + name + ": not a module library"));
    EXPECT_THAT(e.what(), HasSubstr("(result 1)"));
  }
}

}  // namespace
