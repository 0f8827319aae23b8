// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A module that shrinks the shared objects under its host: by a descriptor it opened while its
// entry ran (before the host removed the names), or through its own mapping's /proc/self/map_files
// entry (root only), it can still cut a segment or a semaphore's file. The host's next access then
// ends the session with a Transport error naming the object, never with SIGBUS in the host. The
// paths that the host closes are closed: after the first reply the names are gone, and the remote
// holds no descriptor of its objects.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "fault_fixture.h"

namespace vorn::test {
namespace {

using ::testing::HasSubstr;

constexpr char kKeepObjectsEntry[] = "vorn_test_entry_keep_objects";

// What comes after the module's request, the first thing to touch the shrunk object.
enum class NextUse {
  kLargeRequest,  // a request larger than what is left of main
  kNextCall,      // the next call: the host signals main's toremote semaphore
  kSameCall,      // the request's own reply
  kCancel,        // a cancellation through async_toremote
};

struct ShrinkCase {
  const char* object;  // as the module names it
  uint32_t bytes;
  const char* path;    // how the module reaches it: kept (descriptor) or mapfile
  const char* suffix;  // the object's name after the base name
  NextUse next;
  // Whether the host touches the object first; else the remote does, ends with exit code 0, and
  // the host sees that end.
  bool hostFirst;
};

constexpr ShrinkCase kShrinkCases[] = {
    {"main", 4096, "kept", ".main", NextUse::kLargeRequest, true},
    {"main", 4096, "mapfile", ".main", NextUse::kLargeRequest, true},
    {"main.toremote", 0, "kept", "_main.toremote", NextUse::kNextCall, true},
    {"main.toremote", 0, "mapfile", "_main.toremote", NextUse::kNextCall, true},
    {"main.fromremote", 0, "kept", "_main.fromremote", NextUse::kSameCall, true},
    {"async_toremote", 0, "kept", ".async_toremote", NextUse::kCancel, true},
    {"async_toremote.toremote", 0, "kept", "_async_toremote.toremote", NextUse::kCancel, true},
    {"main", 0, "kept", ".main", NextUse::kSameCall, false},
};

class ShrunkObjectTest : public FaultFixture {};

// The threads this process runs now.
std::size_t threadCount() {
  std::size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

TEST_F(ShrunkObjectTest, AModuleThatShrinksAnObjectEndsTheSessionWithATransportErrorNamingIt) {
  for (const ShrinkCase& c : kShrinkCases) {
    const std::string command =
        std::string("shm truncate ") + c.object + " " + std::to_string(c.bytes) + " " + c.path;
    SCOPED_TRACE(command);
    if (std::string(c.path) == "mapfile" && ::geteuid() != 0) {
      // Opening a mapping's map_files entry takes CAP_SYS_ADMIN: for others, that path is closed.
      continue;
    }
    std::unique_ptr<HostSession> session = startSession();
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH, kKeepObjectsEntry).result, 0u);
    ASSERT_EQ(session->initialise(1).result, 0u);
    ASSERT_EQ(session->createComponent(2, "").result, 0u);
    const std::string base = session->baseName();
    try {
      session->request(command);
      if (c.next == NextUse::kLargeRequest || c.next == NextUse::kCancel) {
        EXPECT_EQ(session->getRequestReply(4096).bytes, "shm truncate done");
      }
      if (c.next == NextUse::kLargeRequest) session->request("echo\n" + std::string(256 * 1024, ' '));
      if (c.next == NextUse::kNextCall) session->getRequestReply(4096);
      if (c.next == NextUse::kCancel) session->cancelExecution();
      ADD_FAILURE() << "the session went on over the shrunk object";
    } catch (const SessionError& error) {
      if (c.hostFirst) {
        EXPECT_EQ(error.kind(), SessionError::Kind::Transport) << error.what();
        EXPECT_THAT(error.what(), HasSubstr("Shared Object Shrunk: "));
        EXPECT_THAT(error.what(), HasSubstr(base + c.suffix));
      } else {
        expectEnd(error, {SessionError::Kind::Crashed, 0, std::nullopt}, "vorn_component_request");
      }
    }
    endAndExpectNothingLeft(std::move(session));
  }
  expectFreshSessionWorks();
}

TEST_F(ShrunkObjectTest, AFaultOnTheReceiverThreadIsSurvivedWhereTheStartingThreadBlockedSigbus) {
  // The receiver thread inherits the mask of the thread that started the session; the kernel ends
  // the whole process for a fault in a thread that blocks SIGBUS, whatever handler is installed.
  std::unique_ptr<HostSession> session;
  std::thread starter([&] {
    sigset_t busError;
    sigemptyset(&busError);
    sigaddset(&busError, SIGBUS);
    ::pthread_sigmask(SIG_BLOCK, &busError, nullptr);
    session = startSession();
  });
  starter.join();
  ASSERT_TRUE(session);
  ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH, kKeepObjectsEntry).result, 0u);
  ASSERT_EQ(session->initialise(1).result, 0u);
  ASSERT_EQ(session->createComponent(2, "").result, 0u);
  // The receiver wakes for a "message" on async_fromremote whose segment has no pages left, meets
  // the lost pages and ends: its thread is gone then.
  const std::size_t threads = threadCount();
  EXPECT_EQ(ask(*session, "shm truncate async_fromremote 0 kept\nshm post async_fromremote.fromremote"),
            "shm truncate done\nshm post done");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threadCount() >= threads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(threadCount(), threads) << "the receiver never met the lost pages";
  // The main channel is untouched and goes on serving.
  EXPECT_EQ(ask(*session, "echo"), "echo length=4");
  EXPECT_EQ(session->terminate(), 0);
  endAndExpectNothingLeft(std::move(session));
}

TEST_F(ShrunkObjectTest, ASessionEndsWhileItsReceiverSleepsOnASemaphoreThatWasShrunk) {
  // The receiver waits on async_fromremote's fromremote semaphore for good while the session is
  // idle; the end of the session can no longer wake it through that semaphore's lost page.
  std::unique_ptr<HostSession> session = startSession();
  ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH, kKeepObjectsEntry).result, 0u);
  ASSERT_EQ(session->initialise(1).result, 0u);
  ASSERT_EQ(session->createComponent(2, "").result, 0u);
  EXPECT_EQ(ask(*session, "shm truncate async_fromremote.fromremote 0 kept"), "shm truncate done");
  EXPECT_EQ(ask(*session, "echo"), "echo length=4") << "the main channel goes on serving";
  EXPECT_EQ(session->terminate(), 0);
  endAndExpectNothingLeft(std::move(session));
}

struct HarmlessCase {
  const char* command;
  const char* reply;
};

TEST_F(ShrunkObjectTest, AfterTheFirstReplyNoNameOrDescriptorIsLeftToShrinkBy) {
  const HarmlessCase cases[] = {
      {"shm truncate main 0 name", "shm truncate error No such file or directory"},
      {"shm truncate main.toremote 0 name", "shm truncate error No such file or directory"},
      {"shm truncate async_fromremote 0 name", "shm truncate error No such file or directory"},
      {"shm descriptors", "shm descriptors=0"},
  };
  std::unique_ptr<HostSession> session = startLoaded();
  for (const HarmlessCase& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ask(*session, c.command), c.reply);
  }
  // Nothing changed: a request filling several pages of main still travels both ways.
  const std::string large = "echo\n" + std::string(256 * 1024, ' ');
  EXPECT_EQ(session->request(large).result, 3u);  // the lines of spaces are empty commands
  EXPECT_EQ(session->terminate(), 0);
  endAndExpectNothingLeft(std::move(session));
}

TEST_F(ShrunkObjectTest, AModuleThatGrowsASegmentChangesNothing) {
  std::unique_ptr<HostSession> session = startSession();
  ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH, kKeepObjectsEntry).result, 0u);
  ASSERT_EQ(session->initialise(1).result, 0u);
  ASSERT_EQ(session->createComponent(2, "").result, 0u);
  EXPECT_EQ(ask(*session, "shm truncate main 4194304 kept"), "shm truncate done");
  EXPECT_EQ(ask(*session, "echo\n" + std::string(512 * 1024, ' ')),
            "echo length=524293\nerror empty command");
  EXPECT_EQ(session->terminate(), 0);
  endAndExpectNothingLeft(std::move(session));
}

}  // namespace
}  // namespace vorn::test
