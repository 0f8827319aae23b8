// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Load: many sessions at once from threads of one host process, each with its own VornRemote and
// the scriptable test module. Each makes thousands of module calls with progress reports and
// cancellations mixed in, and both ends count: the host counts the answers, the cancellations it
// got back and the reports that reached it; the module echoes a per-call token, the host's report
// count and its own count of cancellations. A lost, duplicated or crossed call shows up as a
// mismatch; a race shows up under the tsan preset.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/process_stats.h"
#include "support/watchdog.h"
#include "vorn/host/host_session.h"

namespace {

using vorn::HostSession;

constexpr int32_t kHostHandle = 1;
constexpr int32_t kContextHandle = 2;
constexpr int32_t kIteratorHandle = 3;
constexpr int32_t kProgressHandle = 4;
constexpr uint32_t kReplyCapacity = 4096;

// Mismatches of one session: how many, and the first few in words.
class Faults {
 public:
  void add(const std::string& what) {
    if (count_++ < 3) text_ += what + "; ";
  }
  void add(const Faults& other) {
    if (other.count_ == 0) return;
    count_ += other.count_;
    text_ += other.text_;
  }
  // Empty when there was none.
  std::string describe() const {
    return count_ == 0 ? "" : std::to_string(count_) + " faults, the first: " + text_;
  }

 private:
  size_t count_ = 0;
  std::string text_;
};

// Host services that count the module's reports. A single report carries "load <k>" with status
// k; "ReportFromThreads" sends "thread <i>". Every answer's status is the count so far, which the
// module prints, so the two ends' counts meet in the reply.
class CountingServices : public vorn::HostServices {
 public:
  vorn::StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++received_;
    if (handle != kProgressHandle) fault("report on handle " + std::to_string(handle));
    if (data.rfind("load ", 0) == 0) {
      const long k = std::stol(data.substr(5));
      if (k != status) fault("report \"" + data + "\" with status " + std::to_string(status));
      if (k <= lastLoad_) fault("report \"" + data + "\" after load " + std::to_string(lastLoad_));
      lastLoad_ = k;
    } else if (data.rfind("thread ", 0) != 0) {
      fault("unexpected report \"" + data + "\"");
    }
    return {0, static_cast<int32_t>(received_)};
  }
  uint64_t received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  Faults faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
  }

 private:
  void fault(const std::string& what) { faults_.add(what); }
  mutable std::mutex mutex_;
  uint64_t received_ = 0;
  long lastLoad_ = -1;
  Faults faults_;
};

// What one session saw, checked by the test thread once every session has ended.
struct Tally {
  uint64_t calls = 0;            // module calls answered on the main channel
  uint64_t cancels = 0;          // cancellations answered to the host
  uint64_t moduleCancels = 0;    // cancellations the module counted
  uint64_t reportsSent = 0;      // reports the module made, from its replies
  uint64_t reportsReceived = 0;  // reports that reached the host
  uint64_t executions = 0;       // executions that blocked until a cancellation ended them
  int exitCode = -1;
  Faults faults;
};

// One session's run: the calling thread makes the calls, a second thread cancels at random
// moments and whenever an execution waits for it.
class SessionLoad {
 public:
  SessionLoad(unsigned seed, uint64_t calls) : target_(calls), random_(seed) {}

  Tally run() {
    try {
      vorn::SessionOptions options;
      options.remotePath = VORN_REMOTE_PATH;
      options.callDeadline = std::chrono::minutes(2);  // a hang fails the run instead of blocking it
      session_ = HostSession::start(services_, options);
      baseName_ = session_->baseName();
      expect(session_->defineTargetLibrary(VORN_TEST_MODULE_PATH).result == 0, "load");
      expect(session_->initialise(kHostHandle).result == 0, "initialise");
      expect(session_->createComponent(kContextHandle, "").result == 0, "createComponent");
      std::thread canceller([this] { cancelAtRandom(); });
      try {
        makeCalls();
      } catch (...) {
        stopCanceller(canceller);
        throw;
      }
      stopCanceller(canceller);
      const std::string counted = ask("cancels");
      tally_.moduleCancels = std::stoull(counted.substr(counted.find('=') + 1));
      tally_.reportsReceived = services_.received();
      expect(session_->destroyComponent().result == 0, "destroyComponent");
      tally_.exitCode = session_->terminate();
      session_.reset();
    } catch (const std::exception& e) {
      tally_.faults.add(std::string("session failed: ") + e.what());
    }
    tally_.faults.add(services_.faults());
    return tally_;
  }
  const std::string& baseName() const { return baseName_; }

 private:
  // A fixed mix: plain calls, calls with one report each, calls whose answer is unique to them,
  // bursts of reports from module threads, and executions that block until cancelled.
  void makeCalls() {
    for (uint64_t step = 0; tally_.calls < target_; ++step) {
      if (step % 100 == 0) {
        blockUntilCancelled();  // first, so that the module holds its progress table
      } else if (step % 50 == 25) {
        expectReply("ReportFromThreads 4", "ReportFromThreads threads=4 results=0,0,0,0");
        tally_.reportsSent += 4;
      } else if (step % 3 == 0) {
        ++tally_.calls;
        expect(session_->configure().result == 0, "configure");
      } else if (step % 3 == 1) {
        const std::string k = std::to_string(step);
        ++tally_.reportsSent;
        expectReply("status " + k + "\nReport load " + k,
                    "status " + k + "\nReport result=0 status=" + std::to_string(tally_.reportsSent));
      } else {
        const vorn::BufferResult model = session_->getDataModel(static_cast<int32_t>(step), kReplyCapacity);
        ++tally_.calls;
        expect(model.result == 0 && model.bytes == "<dataModel index=\"" + std::to_string(step) + "\"/>",
               "getDataModel " + std::to_string(step) + " answered \"" + model.bytes + "\"");
      }
    }
  }

  void blockUntilCancelled() {
    expectReply("resetcancel\nblock-until-cancel", "ok\nok");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelWanted_ = true;
    }
    wake_.notify_one();
    const uint32_t begun = session_->beginExecution(kIteratorHandle, kProgressHandle).result;
    const vorn::BufferResult reply = session_->getRequestReply(kReplyCapacity);
    tally_.calls += 2;
    expect(begun == 0 && reply.bytes == "ok\nok\nbeginExecution cancelled=1",
           "blocked execution: result " + std::to_string(begun) + ", \"" + reply.bytes + "\"");
    ++tally_.calls;
    expect(session_->endExecution().result == 0, "endExecution");
    ++tally_.executions;
  }

  void cancelAtRandom() {
    std::uniform_int_distribution<int> pause(0, 2000);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A pause spreads the cancellations over the calls; a waiting execution cuts it short.
      wake_.wait_for(lock, std::chrono::microseconds(pause(random_)),
                     [this] { return cancelWanted_ || stop_; });
      if (stop_) return;
      cancelWanted_ = false;
      lock.unlock();
      uint32_t result = 0;
      try {
        result = session_->cancelExecution().result;
      } catch (const std::exception& e) {
        lock.lock();
        tally_.faults.add(std::string("cancelExecution failed: ") + e.what());
        return;
      }
      lock.lock();
      ++tally_.cancels;
      if (result != 0) tally_.faults.add("cancelExecution answered " + std::to_string(result));
    }
  }

  void stopCanceller(std::thread& canceller) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    canceller.join();
  }

  // "vorn_component_request" with `script`, then its reply: two calls.
  std::string ask(const std::string& script) {
    const uint32_t result = session_->request(script).result;
    const vorn::BufferResult reply = session_->getRequestReply(kReplyCapacity);
    tally_.calls += 2;
    expect(result == 0 && reply.result == 0, "request \"" + script + "\" answered " + std::to_string(result));
    return reply.bytes;
  }
  void expectReply(const std::string& script, const std::string& want) {
    const std::string got = ask(script);
    expect(got == want, "request \"" + script + "\" replied \"" + got + "\", not \"" + want + "\"");
  }

  void expect(bool ok, const std::string& what) {
    if (ok) return;
    std::lock_guard<std::mutex> lock(mutex_);
    tally_.faults.add(what);
  }

  const uint64_t target_;
  CountingServices services_;
  std::unique_ptr<HostSession> session_;
  std::string baseName_;
  std::mt19937 random_;
  std::mutex mutex_;  // guards the canceller's flags and, while it runs, tally_.cancels and faults
  std::condition_variable wake_;
  bool cancelWanted_ = false;
  bool stop_ = false;
  Tally tally_;
};

// `count` sessions of `calls` calls each at once, one thread each; what each saw, its base name
// added to `baseNames`. The sessions' objects are gone on return (on Windows a live mutex or
// condition variable may hold a handle of the system's).
std::vector<Tally> runSessions(unsigned count, uint64_t calls, std::vector<std::string>& baseNames) {
  std::vector<std::unique_ptr<SessionLoad>> loads;
  std::vector<Tally> tallies(count);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i) loads.push_back(std::make_unique<SessionLoad>(i, calls));
  for (unsigned i = 0; i < count; ++i) threads.emplace_back([&, i] { tallies[i] = loads[i]->run(); });
  for (std::thread& thread : threads) thread.join();
  for (const std::unique_ptr<SessionLoad>& load : loads) baseNames.push_back(load->baseName());
  return tallies;
}

TEST(LoadTest, ManySessionsAtOnceAnswerEveryCallCancellationAndReport) {
  constexpr unsigned kSessions = 32;
  constexpr uint64_t kCallsPerSession = 10000;
  vorn::test::Watchdog watchdog(std::chrono::minutes(20));
  // A short run of the same kind first, so that what the process keeps for later sessions and
  // threads (on Windows the runtime's handles for its locks, made at their first contention) is
  // there before the count.
  std::vector<std::string> baseNames;
  for (const Tally& t : runSessions(kSessions, 300, baseNames)) EXPECT_EQ(t.faults.describe(), "");
  const size_t descriptorsBefore = vorn::test::openDescriptors();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Tally> tallies = runSessions(kSessions, kCallsPerSession, baseNames);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  uint64_t calls = 0, cancels = 0, reports = 0, executions = 0;
  for (unsigned i = 0; i < kSessions; ++i) {
    SCOPED_TRACE("session " + std::to_string(i));
    const Tally& t = tallies[i];
    EXPECT_EQ(t.faults.describe(), "");
    EXPECT_GE(t.calls, kCallsPerSession);
    EXPECT_EQ(t.moduleCancels, t.cancels) << "cancellations lost or duplicated";
    EXPECT_EQ(t.reportsReceived, t.reportsSent) << "reports lost or duplicated";
    EXPECT_GT(t.executions, 0u);
    EXPECT_EQ(t.exitCode, 0);
    calls += t.calls;
    cancels += t.cancels;
    reports += t.reportsReceived;
    executions += t.executions;
  }
  EXPECT_EQ(vorn::test::sharedObjectsOf(baseNames), std::vector<std::string>{});
  EXPECT_EQ(vorn::test::childProcesses(), std::vector<pid_t>{});
  EXPECT_EQ(vorn::test::openDescriptors(), descriptorsBefore);
  std::printf(
      "load: %u sessions, %llu calls, %llu cancellations, %llu reports, %llu blocked executions in %.1f s\n",
      kSessions, static_cast<unsigned long long>(calls), static_cast<unsigned long long>(cancels),
      static_cast<unsigned long long>(reports), static_cast<unsigned long long>(executions), seconds);
}

}  // namespace
