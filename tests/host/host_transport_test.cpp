// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host end and the remote end of the channels in two real processes: messages of every length
// both ways, and what the host learns when the remote exits, is killed or goes silent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "child_process.h"
#include "host_channels.h"
#include "remote_child.h"
#include "remote_watch.h"
#include "support/watchdog.h"
#include "transport/raw_peer.h"
#include "transport/shm_test_objects.h"
#include "vorn/host/session_error.h"

namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using vorn::SessionError;
using vorn::test::Bytes;
using vorn::test::pattern;

class LastMessage : public Remote::ConnectorListener {
 public:
  void dataReceived(const unsigned char* bytes, uint32_t n) override { bytes_.assign(bytes, bytes + n); }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// One host session in miniature: the objects with 100-byte chunks, this binary started as the
// remote end in `mode`, and a watch on every wait.
struct Session {
  explicit Session(const std::string& mode, const std::vector<std::string>& extra = {})
      : channels(vorn::ChannelSizes{112, 112, 112}), watch(&child) {
    std::vector<std::string> args{channels.baseName()};
    args.insert(args.end(), extra.begin(), extra.end());
    child = vorn::ChildProcess::spawn(vorn::test::selfPath(), vorn::test::childArguments(mode, args));
    for (Remote::SharedMemoryConnector* connector : connectors()) connector->setWaitMonitor(&watch);
  }
  std::vector<Remote::SharedMemoryConnector*> connectors() {
    return {&channels.main(), &channels.asyncToRemote(), &channels.asyncFromRemote()};
  }

  vorn::HostChannels channels;
  vorn::ChildProcess child;  // ended before the channels are removed
  vorn::RemoteWatch watch;
};

class HostTransportTest : public ::testing::Test {
 protected:
  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
};

TEST_F(HostTransportTest, MessagesOfEveryLengthTravelBothWaysOnAllThreeChannels) {
  std::string base;
  {
    Session session("echo");
    base = session.channels.baseName();
    session.watch.setDeadline(std::chrono::steady_clock::now() + 30s);
    unsigned seed = 0;
    for (Remote::SharedMemoryConnector* connector : session.connectors()) {
      LastMessage echoed;
      connector->addListener(echoed);
      for (uint32_t size : {1u, 100u, 101u, 307u}) {
        SCOPED_TRACE(connector->channelName() + ", " + std::to_string(size) + " bytes");
        const Bytes message = pattern(size, ++seed);
        ASSERT_TRUE(connector->send(message.data(), size));
        ASSERT_TRUE(connector->receive());
        EXPECT_EQ(echoed.take(), message);
      }
      // The empty message ends the remote's receiving on this channel.
      ASSERT_TRUE(connector->send(nullptr, 0));
    }
    const auto exit = session.child.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->exitCode, 0);
  }
  EXPECT_THAT(vorn::test::leftoverObjects(base), IsEmpty());
}

struct EndCase {
  const char* mode;
  std::vector<std::string> args;
  uint32_t sent;  // bytes the host sends before it waits for the answer
  SessionError::Kind kind;
  std::optional<int> exitCode;
  std::optional<int> signal;
  const char* awaited;
};

TEST_F(HostTransportTest, TheHostLearnsHowTheRemoteEndedOrThatItWentSilent) {
  const vorn::test::ExpectedEnd killed = vorn::test::killedEnd();
  const EndCase cases[] = {
      {"exit-after-receive", {"3"}, 1, SessionError::Kind::Crashed, 3, std::nullopt, "a message"},
      {"kill-after-receive", {}, 1, SessionError::Kind::Crashed, killed.exitCode, killed.signal, "a message"},
      {"silent", {}, 1, SessionError::Kind::DeadlinePassed, std::nullopt, std::nullopt, "a message"},
      // Exits without opening anything: the host's first chunk is never taken.
      {"exit-at-once", {"5"}, 150, SessionError::Kind::Crashed, 5, std::nullopt, "the peer to take a chunk"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string base;
    {
      Session session(c.mode, c.args);
      base = session.channels.baseName();
      session.watch.setCallName("vorn_initialise");
      // Only the silent remote should meet the deadline; the others end well before it.
      session.watch.setDeadline(std::chrono::steady_clock::now() +
                                (c.kind == SessionError::Kind::DeadlinePassed ? 200ms : 30s));
      const Bytes message = pattern(c.sent);
      try {
        if (session.channels.main().send(message.data(), c.sent)) session.channels.main().receive();
        ADD_FAILURE() << "the exchange ended without an error";
      } catch (const SessionError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_EQ(error.exitCode(), c.exitCode);
        EXPECT_EQ(error.signal(), c.signal);
        EXPECT_THAT(error.what(),
                    AllOf(HasSubstr("\"main\""), HasSubstr(c.awaited), HasSubstr("\"vorn_initialise\"")));
      }
    }
    // Removed although the remote crashed or was killed.
    EXPECT_THAT(vorn::test::leftoverObjects(base), IsEmpty());
  }
}

}  // namespace
