// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// End to end: a HostSession drives the real VornRemote, which runs the scriptable test module, over
// the real shared-memory channels (the session's default segment sizes). Measured: calls per second
// of a call that carries only a status, the input rate of the module's record iterator (100k rows of
// 4 columns served from a TableSource, read with Next and GetValue), and the output rate of
// vorn_component_bulkFetch in blocks of 2000 values. "allocs" counts the host process's allocations
// per iteration (the remote's are not seen here).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"
#include "vorn/host/session_error.h"

namespace {

using vorn::HostSession;
using vorn::bench::AllocationCounter;

constexpr uint32_t kRows = 100000;
constexpr uint32_t kColumns = 4;
constexpr uint32_t kFetchBlock = 2000;

// 100k rows of an id, a name, a date and an amount; every 16th amount is null.
const std::vector<std::vector<vorn::Value>>& inputTable() {
  static const std::vector<std::vector<vorn::Value>> table = [] {
    std::vector<std::vector<vorn::Value>> rows;
    rows.reserve(kRows);
    char date[16];
    for (uint32_t r = 0; r < kRows; ++r) {
      std::snprintf(date, sizeof date, "2024-%02u-%02u", r % 12 + 1, r % 28 + 1);
      vorn::Value amount;
      if (r % 16 != 15) amount = std::to_string(r * 37 % 100000) + ".25";
      rows.push_back({std::to_string(r), "customer-" + std::to_string(r % 977), std::string(date), amount});
    }
    return rows;
  }();
  return table;
}

uint64_t inputBytes() {
  uint64_t bytes = 0;
  for (const auto& row : inputTable()) {
    for (const vorn::Value& value : row) bytes += value ? value->size() : 0;
  }
  return bytes;
}

// A started session with the test module loaded, initialised and one component created.
std::unique_ptr<HostSession> startLoaded(vorn::HostServices& services) {
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(60);  // a hang fails the run instead of blocking it
  auto session = HostSession::start(services, options);
  if (session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result != 0 || session->initialise(1).result != 0 ||
      session->createComponent(2, "component").result != 0) {
    return nullptr;
  }
  return session;
}

void BM_SessionStatusCall(benchmark::State& state) {
  vorn::HostServices services;
  try {
    auto session = startLoaded(services);
    if (!session) {
      state.SkipWithError("the test module did not load");
      return;
    }
    const uint64_t before = AllocationCounter::total();
    for (auto _ : state) {
      if (session->configure().result != 0) {
        state.SkipWithError("vorn_component_configure failed");
        break;
      }
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(AllocationCounter::total() - before),
                                                  benchmark::Counter::kAvgIterations);
  } catch (const vorn::SessionError& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SessionStatusCall)->UseRealTime();

// Each iteration rewinds the input and reads all of it: BulkFetch blocks of 2000 values from the
// host into the remote's row cache, Next and GetValue served from there. The module also formats
// every value into its request reply, which is part of the time.
void BM_SessionIteratorInput(benchmark::State& state) {
  vorn::TableSource source(kColumns, inputTable());
  vorn::HostServices services;
  services.setRecordSource(&source);
  try {
    auto session = startLoaded(services);
    if (!session || session->beginExecution(3, 4).result != 0) {
      state.SkipWithError("the test module did not start its execution");
      return;
    }
    for (auto _ : state) {
      if (session->request("Rewind\nReadAll 4").result != 0) {
        state.SkipWithError("ReadAll failed");
        break;
      }
    }
    const std::string reply = session->getRequestReply(64 << 20).bytes;
    if (reply.find(" rows=" + std::to_string(kRows) + " ") == std::string::npos) {
      state.SkipWithError("ReadAll did not see every row");
    }
    session->endExecution();
  } catch (const vorn::SessionError& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kColumns);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inputBytes()));
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionIteratorInput)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each iteration sets a table of 100k rows x 4 columns in the module (not timed) and fetches all of
// it in blocks of 2000 values: each value a malloc block in the module, copied into the reply by the
// remote, into a vorn::Value by the session.
void BM_SessionBulkFetchOutput(benchmark::State& state) {
  vorn::HostServices services;
  uint64_t bytes = 0;
  try {
    auto session = startLoaded(services);
    if (!session) {
      state.SkipWithError("the test module did not load");
      return;
    }
    const std::string table = "rows " + std::to_string(kRows) + " cols " + std::to_string(kColumns);
    for (auto _ : state) {
      state.PauseTiming();
      const bool ready = session->request(table).result == 0;
      state.ResumeTiming();
      if (!ready) {
        state.SkipWithError("the module refused the table");
        break;
      }
      uint32_t rows = 0;
      for (;;) {
        const vorn::BulkFetchResult block = session->bulkFetch(kFetchBlock);
        if (block.result != 0) {
          state.SkipWithError("vorn_component_bulkFetch failed");
          break;
        }
        if (block.rows == 0) break;
        rows += block.rows;
        for (const vorn::Value& value : block.values) bytes += value ? value->size() : 0;
      }
      if (rows != kRows) {
        state.SkipWithError("bulkFetch did not deliver every row");
        break;
      }
    }
  } catch (const vorn::SessionError& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kColumns);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionBulkFetchOutput)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
