// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The host session driving the real VornRemote with the scriptable test module.

#include "vorn/host/host_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/environment_variable.h"
#include "support/process_stats.h"
#ifndef _WIN32
#include "support/scratch_folder.h"  // the POSIX-only case at the end
#endif
#include "support/test_platform.h"
#include "support/watchdog.h"
#include "support/wire.h"
#include "transport/shm_test_objects.h"
#include "vorn/host/record_source.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vorn::HostSession;
using vorn::SessionError;

bool objectsLeft(const std::string& base) { return !vorn::test::leftoverObjects(base).empty(); }

// Answers the module's service requests and records what reached it.
class RecordingServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (onText) return onText(which, handle, status);
    return {0, std::string("text of ") + vorn::serviceName(which), status + 1};
  }
  vorn::ServiceAnswer password(int32_t, const std::string& name, int32_t status) override {
    return {0, "secret-for-" + name, status};
  }
  vorn::ServiceAnswer filePath(int32_t, const std::string& name, int32_t status) override {
    if (onFilePath) return onFilePath(name, status);
    return {0, "/data/" + name, status};
  }
  vorn::StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(std::to_string(handle) + ":" + data);
    return {0, status};
  }
  std::vector<std::string> takeReports() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  }
  std::function<vorn::ServiceAnswer(vorn::TextService, int32_t, int32_t)> onText;
  std::function<vorn::ServiceAnswer(const std::string&, int32_t)> onFilePath;
  std::mutex mutex;
  std::vector<std::string> reports;
};

class HostSessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<HostSession> startLoaded(vorn::SessionOptions options = {}) {
    options.remotePath = VORN_REMOTE_PATH;
    auto session = HostSession::start(services, options);
    EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    EXPECT_EQ(session->initialise(1).result, 0u);
    EXPECT_EQ(session->createComponent(2, "component").result, 0u);
    return session;
  }
  std::string ask(HostSession& session, const std::string& command) {
    session.request(command);
    return session.getRequestReply(64 * 1024).bytes;
  }

  vorn::test::Watchdog watchdog{std::chrono::seconds(60)};
  RecordingServices services;
};

TEST_F(HostSessionTest, RunsTheModuleThroughItsLifeAndRemovesEveryObject) {
  std::string base;
  {
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    auto session = HostSession::start(services, options);
    base = session->baseName();
    EXPECT_TRUE(objectsLeft(base));
    // The first reply shows that the remote has opened all nine: their names go at once, and the
    // objects go on working without them (POSIX; on Windows the names go with the session).
    EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    EXPECT_EQ(objectsLeft(base), !vorn::test::namesGoWhileInUse());
    EXPECT_EQ(session->initialise(1).result, 0u);
    EXPECT_EQ(session->createComponent(2, "component").result, 0u);
    const vorn::BufferResult info = session->getModuleInformation(4096);
    EXPECT_EQ(info.result, 0u);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.size, info.bytes.size());
    EXPECT_THAT(ask(*session, "GetParameters 256"), HasSubstr("text of GetParameters"));
    EXPECT_THAT(ask(*session, "GetParameters 4"), HasSubstr("result=26"));  // too small a buffer
    EXPECT_EQ(session->destroyComponent().result, 0u);
    EXPECT_EQ(session->terminate(), 0);
  }
  EXPECT_FALSE(objectsLeft(base));
}

TEST_F(HostSessionTest, FeedsTheIteratorFromARecordSourceAcrossBlockBoundaries) {
  for (const uint32_t rows : {0u, 1u, 999u, 1000u, 1001u}) {
    SCOPED_TRACE(rows);
    std::vector<std::vector<vorn::Value>> table;
    for (uint32_t r = 0; r < rows; ++r)
      table.push_back({std::to_string(r), r % 7 == 3 ? vorn::Value() : "x"});
    vorn::TableSource source(2, table);
    services.setRecordSource(&source);
    auto session = startLoaded();
    ASSERT_EQ(session->beginExecution(3, 4).result, 0u);
    const std::string reply = ask(*session, "ReadAll 2");
    EXPECT_THAT(reply, HasSubstr("rows=" + std::to_string(rows)));
    if (rows > 0) {
      EXPECT_THAT(reply, HasSubstr(std::to_string(rows - 1) + ","));
    }
    session->endExecution();
    services.setRecordSource(nullptr);
  }
}

// Rows made on demand, as a streaming input would be; counts how many were read.
class CountingSource : public vorn::RecordSource {
 public:
  uint32_t columns() const override { return 1; }
  bool next(std::vector<vorn::Value>& row) override {
    row.assign(1, std::to_string(read++));
    return true;
  }
  bool rewind() override { return false; }
  uint32_t read = 0;
};

TEST_F(HostSessionTest, ARecordSourceReadsABoundedBlockWhateverCapacityTheModuleNames) {
  CountingSource source;
  services.setRecordSource(&source);
  auto session = startLoaded();
  ASSERT_EQ(session->beginExecution(3, 4).result, 0u);
  constexpr uint32_t kBound = vorn::RecordSource::kMaxValuesPerFetch;
  session->request("BulkFetch 1000000");
  EXPECT_THAT(session->getRequestReply(1u << 20).bytes, HasSubstr(" rows=" + std::to_string(kBound) + " "));
  EXPECT_EQ(source.read, kBound);
  // Nothing is lost: the next fetch goes on where this one stopped.
  EXPECT_THAT(ask(*session, "BulkFetch 2"),
              HasSubstr("values=" + std::to_string(kBound) + "," + std::to_string(kBound + 1)));
  services.setRecordSource(nullptr);
}

TEST_F(HostSessionTest, ServesNestedCallsThreeDeep) {
  auto session = startLoaded();
  // request -> GetParameters -> (host) request -> GetFilePath -> (host) getErrorDetail
  std::string innermost;
  services.onFilePath = [&](const std::string& name, int32_t status) {
    innermost = session->getErrorDetail(256).present ? "detail" : "no detail";
    return vorn::ServiceAnswer{0, "/deep/" + name, status};
  };
  std::string middle;
  services.onText = [&](vorn::TextService which, int32_t, int32_t status) {
    if (which == vorn::TextService::Parameters) {
      middle = ask(*session, "GetFilePath key 64");
    }
    return vorn::ServiceAnswer{0, "params", status};
  };
  EXPECT_THAT(ask(*session, "GetParameters 64"), HasSubstr("params"));
  EXPECT_THAT(middle, HasSubstr("/deep/key"));
  EXPECT_FALSE(innermost.empty());
}

TEST_F(HostSessionTest, ThePasswordNeverReachesTheTap) {
  std::mutex tapMutex;
  std::string seen;
  vorn::SessionOptions options;
  options.tap = [&](const char*, bool, const unsigned char* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(tapMutex);
    seen.append(reinterpret_cast<const char*>(bytes), n);
  };
  auto session = startLoaded(options);
  session->request("GetPassword db 64");
  {
    std::lock_guard<std::mutex> lock(tapMutex);
    EXPECT_THAT(seen, Not(HasSubstr("secret-for-db")));
    EXPECT_THAT(seen, HasSubstr("GetPassword"));
  }
  // The module itself got the secret (and chose to echo it in its own reply).
  EXPECT_THAT(session->getRequestReply(1024).bytes, HasSubstr("secret-for-db"));
}

// The tap sees the password's reply exactly as it went out, with every byte of the secret, and only
// those, replaced: the layout stays readable for a trace and nothing of the secret shows.
TEST_F(HostSessionTest, TheTapSeesThePasswordsReplyWithEverySecretByteBlankedAndNothingElse) {
  std::mutex tapMutex;
  std::vector<std::string> sentOnMain;
  vorn::SessionOptions options;
  options.tap = [&](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(tapMutex);
    if (sent && std::string(channel) == "main")
      sentOnMain.emplace_back(reinterpret_cast<const char*>(bytes), n);
  };
  auto session = startLoaded(options);
  ask(*session, "status 5");
  session->request("GetPassword db 64");

  const std::string secret = "secret-for-db";
  // The reply as the host wrote it, "return", the result, the name, the size, present, the secret and
  // the status, with the secret's bytes replaced.
  const vorn::test::Bytes blanked = vorn::test::Wire()
                                        .reply(0)
                                        .str("db")
                                        .u32(static_cast<uint32_t>(secret.size()))
                                        .i32(1)
                                        .raw(std::string(secret.size(), '*'))
                                        .i32(5);
  const std::string expected(blanked.begin(), blanked.end());
  std::lock_guard<std::mutex> lock(tapMutex);
  EXPECT_EQ(std::count(sentOnMain.begin(), sentOnMain.end(), expected), 1)
      << "the password's reply as the tap saw it is not the real one with the secret blanked";
  for (const std::string& message : sentOnMain) EXPECT_THAT(message, Not(HasSubstr("secret")));
}

TEST_F(HostSessionTest, ATapWithoutALockOfItsOwnSeesEveryThreadsMessagesWhilePasswordsAreServed) {
  // The tap runs on the thread that moves each message: here the calling thread (passwords), the
  // receiver (reports) and a cancelling thread at once. It takes no lock, as a tracer that only
  // counts need not, so what the session keeps for blanking a password must be safe without one
  // (the thread sanitizer build watches the session's side).
  std::atomic<int> sentOn[3] = {0, 0, 0};
  std::atomic<bool> secretSeen{false};
  const std::string channels[3] = {"main", "async_toremote", "async_fromremote"};
  vorn::SessionOptions options;
  options.tap = [&](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    const std::string message(reinterpret_cast<const char*>(bytes), n);
    if (message.find("secret-for-db") != std::string::npos) secretSeen.store(true, std::memory_order_relaxed);
    for (int i = 0; i < 3; ++i) {
      if (sent && channels[i] == channel) sentOn[i].fetch_add(1, std::memory_order_relaxed);
    }
  };
  auto session = startLoaded(options);
  ASSERT_EQ(session->beginExecution(3, 9).result, 0u);
  std::string script;
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) script += "GetPassword db 64\nReport tick\n";
  std::atomic<bool> done{false};
  std::atomic<int> cancels{0};
  std::thread canceller([&] {
    while (!done.load()) {
      session->cancelExecution();
      ++cancels;
    }
  });
  // The cancellations run before the request begins and go on while it runs.
  while (cancels.load() == 0) std::this_thread::yield();
  EXPECT_EQ(session->request(script).result, 0u);
  done.store(true);
  canceller.join();

  EXPECT_FALSE(secretSeen.load()) << "a password passed the tap unblanked";
  EXPECT_EQ(services.takeReports().size(), static_cast<size_t>(kRounds));
  for (int i = 0; i < 3; ++i) EXPECT_GT(sentOn[i].load(), 0) << channels[i];
}

TEST_F(HostSessionTest, ReportsFromModuleThreadsReachTheApplication) {
  auto session = startLoaded();
  ASSERT_EQ(session->beginExecution(3, 9).result, 0u);
  EXPECT_THAT(ask(*session, "ReportFromThreads 4"), HasSubstr("threads=4"));
  EXPECT_EQ(services.takeReports().size(), 4u);
  for (const std::string& report : services.takeReports()) EXPECT_THAT(report, HasSubstr("9:thread"));
}

TEST_F(HostSessionTest, CancelsFromAnotherThreadWhileTheModuleIsBusy) {
  auto session = startLoaded();
  ask(*session, "block-until-cancel");
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(session->cancelExecution().result, 0u);
  });
  EXPECT_EQ(session->beginExecution(3, 4).result, 0u);
  canceller.join();
  EXPECT_THAT(session->getRequestReply(1024).bytes, HasSubstr("cancelled=1"));
}

struct FaultCase {
  const char* command;
  SessionError::Kind kind;
  std::optional<int> exitCode;
  std::optional<int> signal;
};

TEST_F(HostSessionTest, ADeadOrSilentRemoteGivesItsErrorAndTheNextSessionStartsAtOnce) {
  const vorn::test::ProcessEnd crash = vorn::test::nullWriteEnd();
  const vorn::test::ProcessEnd abort = vorn::test::abortEnd();
  const FaultCase cases[] = {
      {"crash", SessionError::Kind::Crashed, crash.exitCode, crash.signal},
      {"abort", SessionError::Kind::Crashed, abort.exitCode, abort.signal},
      {"exit 3", SessionError::Kind::Crashed, 3, std::nullopt},
      {"hang", SessionError::Kind::DeadlinePassed, std::nullopt, std::nullopt},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.command);
    vorn::SessionOptions options;
    options.callDeadline = std::chrono::milliseconds(30000);
    std::string base;
    {
      auto session = startLoaded(options);
      base = session->baseName();
      // Only the silent remote should meet the deadline, and only in the faulty call: a dying one,
      // or loading the module, may take a while under sanitizers and valgrind.
      if (c.kind == SessionError::Kind::DeadlinePassed)
        session->setCallDeadline(std::chrono::milliseconds(500));
      try {
        session->request(c.command);
        ADD_FAILURE() << "expected a session error";
      } catch (const SessionError& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_THAT(e.what(), HasSubstr("vorn_component_request"));
        if (c.exitCode) {
          EXPECT_EQ(e.exitCode(), c.exitCode);
        }
        // Sanitizer builds may report a crash through their own exit instead of the signal.
        if (c.signal && e.signal()) {
          EXPECT_EQ(e.signal(), c.signal);
        }
      }
      EXPECT_THROW(session->configure(), SessionError) << "a broken session stays broken";
    }
    EXPECT_FALSE(objectsLeft(base));
  }
}

// The receiver of an idle session looks at the remote only every few seconds; it still sees its
// end and stops, and the next call names the crash.
TEST_F(HostSessionTest, AnIdleSessionsReceiverEndsWhenTheRemoteIsKilled) {
  auto session = startLoaded();
  const size_t threads = vorn::test::threadCount();
  vorn::test::killProcess(static_cast<unsigned long>(session->remotePid()));
  while (vorn::test::threadCount() != threads - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    session->configure();
    ADD_FAILURE() << "a killed remote answered";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Crashed) << e.what();
    EXPECT_EQ(e.exitCode(), vorn::test::processKilledEnd().exitCode);
    EXPECT_EQ(e.signal(), vorn::test::processKilledEnd().signal);
  }
}

TEST_F(HostSessionTest, TerminateReturnsTheRemotesExitCodeOr128PlusTheSignalThatEndedIt) {
  struct ExitCase {
    const char* script;  // an exit handler of the module's, run as the remote exits
    int status;
  };
  const ExitCase cases[] = {
      {"", 0}, {"at-exit exit 5", 5}, {"at-exit kill", vorn::test::processKilledStatus()}};
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.script);
    auto session = startLoaded();
    EXPECT_EQ(session->request(c.script).result, 0u);
    EXPECT_EQ(session->terminate(), c.status);
  }
}

TEST_F(HostSessionTest, ACrashNamesTheCallAndTheLastServiceRequestItServed) {
  auto session = startLoaded();
  try {
    session->request("GetParameters 64\ncrash");
    FAIL() << "expected a session error";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Crashed);
    EXPECT_THAT(e.what(),
                HasSubstr("\"vorn_component_request\" after serving its \"GetParameters\" request"));
  }
}

// A service handler that calls the module again makes a nested call with its own name and deadline;
// once it returns, the enclosing call is the one waited for again, and what ends it names that call.
TEST_F(HostSessionTest, AfterANestedCallTheEnclosingCallsNameAndDeadlineApplyAgain) {
  struct Case {
    const char* after;  // what the module does once the nested call has returned
    std::chrono::milliseconds deadline;
    SessionError::Kind kind;
  };
  // A dying remote may take a while under sanitizers: only the hanging one should meet its deadline.
  const Case cases[] = {
      {"crash", std::chrono::milliseconds(30000), SessionError::Kind::Crashed},
      {"hang", std::chrono::milliseconds(4000), SessionError::Kind::DeadlinePassed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    auto session = startLoaded();
    // Once loaded: loading the module may take seconds under valgrind.
    session->setCallDeadline(c.deadline);
    // The nested call gets a far later deadline than the enclosing one. Should that stay in force, the
    // guard below ends the hanging module after a while, which reads as a crash, not the deadline.
    bool nested = false;
    services.onText = [&](vorn::TextService, int32_t, int32_t status) {
      session->setCallDeadline(std::chrono::minutes(10));
      nested = session->getErrorDetail(256).present;
      return vorn::ServiceAnswer{0, "params", status};
    };
    std::mutex guardMutex;
    std::condition_variable callEnded;
    bool ended = false;
    const int pid = session->remotePid();
    std::thread guard([&] {
      std::unique_lock<std::mutex> lock(guardMutex);
      if (!callEnded.wait_for(lock, std::chrono::seconds(30), [&] { return ended; }))
        vorn::test::killProcess(static_cast<unsigned long>(pid));
    });
    try {
      session->request(std::string("GetParameters 64\n") + c.after);
      ADD_FAILURE() << "expected a session error";
    } catch (const SessionError& e) {
      EXPECT_STREQ(vorn::kindName(e.kind()), vorn::kindName(c.kind)) << e.what();
      EXPECT_THAT(e.what(), HasSubstr("during the call \"vorn_component_request\" after serving its "
                                      "\"GetParameters\" request"));
      EXPECT_THAT(e.what(), Not(HasSubstr("vorn_component_getErrorDetail")));
    }
    {
      std::lock_guard<std::mutex> lock(guardMutex);
      ended = true;
    }
    callEnded.notify_all();
    guard.join();
    EXPECT_TRUE(nested) << "the nested call did not happen";
    services.onText = nullptr;
  }
}

TEST_F(HostSessionTest, AMissingProgramIsReportedAtStart) {
  vorn::SessionOptions options;
  options.remotePath = "/nonexistent/VornRemote";
  try {
    HostSession::start(services, options);
    FAIL() << "expected a session error";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), SessionError::Kind::Crashed);
  }
}

#ifndef _WIN32
// POSIX only (a shell script planted, ':' between PATH's folders): the Windows rules are
// remote_program_win32_test.cpp's.

// PATH set to `value` until the scope ends.
class SearchPath {
 public:
  explicit SearchPath(const std::string& value) {
    if (const char* old = ::getenv("PATH")) previous_ = old;
    vorn::test::setEnvironmentVariable("PATH", value);
  }
  SearchPath(const SearchPath&) = delete;
  SearchPath& operator=(const SearchPath&) = delete;
  ~SearchPath() {
    if (previous_) {
      vorn::test::setEnvironmentVariable("PATH", *previous_);
    } else {
      vorn::test::unsetEnvironmentVariable("PATH");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST_F(HostSessionTest, ABareProgramNameIsSoughtInPathAndNeverInTheWorkingDirectory) {
  vorn::test::ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  // A program of the right name planted in the working directory, which tells when it ran.
  const std::string marker = scratch.path() + "/planted-program-ran";
  scratch.write("VornRemote", "#!/bin/sh\n: > '" + marker + "'\n", 0755);
  std::filesystem::create_directory(scratch.path() + "/bin");
  std::filesystem::create_symlink(VORN_REMOTE_PATH, scratch.path() + "/bin/VornRemote");
  vorn::test::WorkingDirectory cwd(scratch.path());

  struct Case {
    std::string searchPath;
    bool found;
  };
  const Case cases[] = {{".", false}, {":", false}, {"", false}, {".:" + scratch.path() + "/bin", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.searchPath);
    SearchPath path(c.searchPath);
    vorn::SessionOptions options;
    options.remotePath = "VornRemote";
    if (c.found) {
      auto session = HostSession::start(services, options);
      EXPECT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
      EXPECT_EQ(session->terminate(), 0);
    } else {
      try {
        HostSession::start(services, options);
        ADD_FAILURE() << "expected a session error";
      } catch (const SessionError& e) {
        EXPECT_EQ(e.kind(), SessionError::Kind::Crashed);
        EXPECT_THAT(e.what(), HasSubstr("no program \"VornRemote\" found in PATH"));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the program in the working directory ran";
  }
}

#endif  // _WIN32

}  // namespace
