// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Soak: long runs that a leak or debris would show in. One session makes a million small calls;
// one session runs the upper_columns example a hundred thousand times; a thousand sessions start
// and end in a row. Resident memory of host and remote is sampled over each run and may not grow
// past kGrowthBound from the first sample (taken after a warm-up); descriptors, threads and
// mappings of the host must end as they began, with no shared object left (in /dev/shm, or held
// open on Windows) and no child process.
// The bound is a leak check: any leaked allocation costs at least 32 bytes, and a leak of even one
// byte per call adds about 1 MB over a million calls.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process_stats.h"
#include "support/test_platform.h"
#include "support/watchdog.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"

namespace {

using vorn::HostSession;
using vorn::test::residentBytes;

constexpr uint64_t kGrowthBound = 1024 * 1024;
constexpr int32_t kHostHandle = 1;
constexpr int32_t kContextHandle = 2;
constexpr int32_t kIteratorHandle = 3;
constexpr int32_t kProgressHandle = 4;

// What the host holds besides memory; equal at the start and the end of a run.
struct Holdings {
  size_t descriptors = vorn::test::openDescriptors();
  size_t threads = vorn::test::threadCount();
  size_t mappings = vorn::test::mappingCount();
};

// Resident memory over one run: a sample per tenth of it, the first after the warm-up.
class MemoryTrace {
 public:
  explicit MemoryTrace(const char* run) : run_(run), started_(std::chrono::steady_clock::now()) {}

  // `remote` is the remote's pid, or 0 when each sample's remote is another process.
  void sample(pid_t remote) {
    host_.push_back(residentBytes(static_cast<pid_t>(vorn::test::currentProcessId())));
    remote_.push_back(remote > 0 ? residentBytes(remote) : 0);
  }
  void expectFlat() const {
    ASSERT_GE(host_.size(), 2u);
    // No SCOPED_TRACE: its first use on a thread starts a thread of gtest's on Windows (the
    // watcher of its thread-local state), which the holdings would count.
    for (size_t i = 1; i < host_.size(); ++i) {
      EXPECT_LE(host_[i], host_[0] + kGrowthBound) << "host resident memory grew by sample " << i;
      EXPECT_LE(remote_[i], remote_[0] + kGrowthBound) << "remote resident memory grew by sample " << i;
    }
  }
  // One line for the record: duration and memory at start, middle and end, in KiB.
  void print(const std::string& counts) const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const size_t middle = host_.size() / 2;
    std::printf("soak %s: %s in %.1f s; host RSS %llu / %llu / %llu KiB, remote RSS %llu / %llu / %llu KiB\n",
                run_, counts.c_str(), seconds, kib(host_.front()), kib(host_[middle]), kib(host_.back()),
                kib(remote_.front()), kib(remote_[middle]), kib(remote_.back()));
  }

 private:
  static unsigned long long kib(uint64_t bytes) { return bytes / 1024; }
  const char* run_;
  std::chrono::steady_clock::time_point started_;
  std::vector<uint64_t> host_;
  std::vector<uint64_t> remote_;
};

void expectHoldingsAsBefore(const char* run, const Holdings& before,
                            const std::vector<std::string>& baseNames) {
  const Holdings after;
  const std::vector<std::string> objects = vorn::test::sharedObjectsOf(baseNames);
  const std::vector<pid_t> children = vorn::test::childProcesses();
  EXPECT_EQ(after.descriptors, before.descriptors) << "descriptors";
  EXPECT_EQ(after.threads, before.threads) << "threads";
  EXPECT_EQ(after.mappings, before.mappings) << "memory mappings";
  EXPECT_EQ(objects, std::vector<std::string>{});
  EXPECT_EQ(children, std::vector<pid_t>{});
  std::printf(
      "soak %s: descriptors %zu -> %zu, threads %zu -> %zu, mappings %zu -> %zu; %zu shared objects "
      "left, %zu child processes\n",
      run, before.descriptors, after.descriptors, before.threads, after.threads, before.mappings,
      after.mappings, objects.size(), children.size());
}

// Whether run `i` of `count` is where a sample is due: after the warm-up (1 %), then every tenth.
bool sampleDue(uint64_t i, uint64_t count) {
  return i == count / 100 || (i > 0 && i % (count / 10) == 0) || i == count;
}

vorn::SessionOptions soakOptions() {
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(60);
  return options;
}

class CountingHost : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (which == vorn::TextService::Parameters)
      return {0, "<Parameters><Parameter name=\"columns\">name</Parameter></Parameters>", status};
    if (which == vorn::TextService::DataModel)
      return {
          0,
          "<DataModel><Column name=\"id\" type=\"text\"/><Column name=\"name\" type=\"text\"/></DataModel>",
          status};
    return vorn::HostServices::text(which, handle, status);
  }
  vorn::StatusAnswer report(int32_t, const std::string&, int32_t status) override {
    ++reports;
    return {0, status};
  }
  std::atomic<uint64_t> reports{0};
};

// One session started and ended before a run, so that what the process keeps for later sessions
// (a malloc arena per thread, cached thread stacks) is there before the holdings are counted.
void warmUp() {
  vorn::HostServices services;
  auto session = HostSession::start(services, soakOptions());
  ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
  ASSERT_EQ(session->terminate(), 0);
}

TEST(SoakTest, OneSessionMakesAMillionSmallCalls) {
  constexpr uint64_t kCalls = 1000000;
  vorn::test::Watchdog watchdog(std::chrono::minutes(30));
  ASSERT_NO_FATAL_FAILURE(warmUp());
  const Holdings before;
  CountingHost host;
  std::string base;
  {
    auto session = HostSession::start(host, soakOptions());
    base = session->baseName();
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    ASSERT_EQ(session->initialise(kHostHandle).result, 0u);
    ASSERT_EQ(session->createComponent(kContextHandle, "").result, 0u);
    MemoryTrace trace("calls");
    uint64_t wrong = 0;
    for (uint64_t i = 0; i <= kCalls; ++i) {
      if (sampleDue(i, kCalls)) trace.sample(session->remotePid());
      if (i == kCalls) break;
      if (i % 2 == 0) {
        wrong += session->configure().result != 0;
      } else {
        const int32_t which = static_cast<int32_t>(i % 1000);
        const vorn::BufferResult model = session->getDataModel(which, 64);
        wrong += model.result != 0 || model.bytes != "<dataModel index=\"" + std::to_string(which) + "\"/>";
      }
    }
    EXPECT_EQ(wrong, 0u);
    trace.expectFlat();
    trace.print(std::to_string(kCalls) + " calls");
    EXPECT_EQ(session->destroyComponent().result, 0u);
    EXPECT_EQ(session->terminate(), 0);
  }
  expectHoldingsAsBefore("calls", before, {base});
}

TEST(SoakTest, AnExampleModuleRunsAHundredThousandTimes) {
  constexpr uint64_t kExecutions = 100000;
  vorn::test::Watchdog watchdog(std::chrono::minutes(30));
  ASSERT_NO_FATAL_FAILURE(warmUp());
  const Holdings before;
  CountingHost host;
  vorn::TableSource input(2, {{"1", "ada"}, {"2", std::nullopt}, {"3", "grace"}});
  host.setRecordSource(&input);
  const std::vector<vorn::Value> want = {"1", "ADA", "2", std::nullopt, "3", "GRACE"};
  std::string base;
  {
    auto session = HostSession::start(host, soakOptions());
    base = session->baseName();
    ASSERT_EQ(session->defineTargetLibrary(VORN_EXAMPLE_UPPER_COLUMNS_PATH).result, 0u);
    ASSERT_EQ(session->initialise(kHostHandle).result, 0u);
    ASSERT_EQ(session->createComponent(kContextHandle, "").result, 0u);
    ASSERT_EQ(session->configure().result, 0u);
    MemoryTrace trace("executions");
    uint64_t wrong = 0;
    for (uint64_t i = 0; i <= kExecutions; ++i) {
      if (sampleDue(i, kExecutions)) trace.sample(session->remotePid());
      if (i == kExecutions) break;
      input.rewind();
      wrong += session->beginExecution(kIteratorHandle, kProgressHandle).result != 0;
      const vorn::BulkFetchResult block = session->bulkFetch(2000);
      wrong += block.result != 0 || block.values != want;
      wrong += session->bulkFetch(2000).rows != 0;
      wrong += session->endExecution().result != 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(host.reports.load(), kExecutions) << "one progress report per execution of three rows";
    trace.expectFlat();
    trace.print(std::to_string(kExecutions) + " executions");
    EXPECT_EQ(session->destroyComponent().result, 0u);
    EXPECT_EQ(session->terminate(), 0);
  }
  expectHoldingsAsBefore("executions", before, {base});
}

TEST(SoakTest, AThousandSessionsStartAndEndInARow) {
  constexpr uint64_t kSessions = 1000;
  vorn::test::Watchdog watchdog(std::chrono::minutes(30));
  CountingHost host;
  std::vector<std::string> baseNames;
  MemoryTrace trace("sessions");
  std::optional<Holdings> before;
  for (uint64_t i = 0; i <= kSessions; ++i) {
    // The warm-up's sessions leave what the process keeps for later ones (thread stacks, arenas).
    if (i == kSessions / 100) before.emplace();
    if (i == kSessions) break;
    auto session = HostSession::start(host, soakOptions());
    baseNames.push_back(session->baseName());
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    ASSERT_EQ(session->initialise(kHostHandle).result, 0u);
    ASSERT_EQ(session->createComponent(kContextHandle, "").result, 0u);
    ASSERT_EQ(session->configure().result, 0u);
    if (sampleDue(i, kSessions) || i + 1 == kSessions) trace.sample(session->remotePid());
    ASSERT_EQ(session->destroyComponent().result, 0u);
    ASSERT_EQ(session->terminate(), 0);
  }
  trace.expectFlat();
  trace.print(std::to_string(kSessions) + " sessions");
  ASSERT_TRUE(before);
  expectHoldingsAsBefore("sessions", *before, baseNames);
}

}  // namespace
