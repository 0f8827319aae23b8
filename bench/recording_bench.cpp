// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What recording a session costs (SessionOptions::record): a call that carries only a status, and a
// whole table of 100k rows x 4 columns fetched in blocks of 2000 values, each without a recording
// (argument 0) and with one (argument 1) into a file in the temporary folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vorn/host/host_session.h"
#include "vorn/host/session_error.h"

namespace {

using vorn::HostSession;

constexpr uint32_t kRows = 100000;
constexpr uint32_t kColumns = 4;
constexpr uint32_t kFetchBlock = 2000;

std::string recordingPath() {
  return (std::filesystem::temp_directory_path() / ("vorn-bench-" + std::to_string(::getpid()) + ".pcap"))
      .string();
}

// A session with the test module loaded and one component, recording when `record`.
std::unique_ptr<HostSession> startLoaded(vorn::HostServices& services, bool record) {
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(60);
  if (record) options.record = recordingPath();
  auto session = HostSession::start(services, options);
  if (session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result != 0 || session->initialise(1).result != 0 ||
      session->createComponent(2, "component").result != 0) {
    return nullptr;
  }
  return session;
}

void BM_RecordingStatusCall(benchmark::State& state) {
  vorn::HostServices services;
  try {
    auto session = startLoaded(services, state.range(0) != 0);
    if (!session) {
      state.SkipWithError("the test module did not load");
      return;
    }
    for (auto _ : state) {
      if (session->configure().result != 0) {
        state.SkipWithError("vorn_component_configure failed");
        break;
      }
    }
  } catch (const vorn::SessionError& e) {
    state.SkipWithError(e.what());
  }
  std::filesystem::remove(recordingPath());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordingStatusCall)->Arg(0)->Arg(1)->UseRealTime();

void BM_RecordingBulkFetch(benchmark::State& state) {
  vorn::HostServices services;
  try {
    auto session = startLoaded(services, state.range(0) != 0);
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
        if (block.result != 0 || block.rows == 0) break;
        rows += block.rows;
      }
      if (rows != kRows) {
        state.SkipWithError("bulkFetch did not deliver every row");
        break;
      }
    }
  } catch (const vorn::SessionError& e) {
    state.SkipWithError(e.what());
  }
  std::filesystem::remove(recordingPath());
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordingBulkFetch)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
