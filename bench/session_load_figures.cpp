// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Start-up, the cost of an idle session, and many sessions at once.

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "bench_session.h"
#include "process_meter.h"
#include "session_figures.h"

namespace vorn::bench {
namespace {

using Clock = SampleSet::Clock;

}  // namespace

StartUps startUps(size_t count, std::chrono::milliseconds settle) {
  StartUps figures;
  for (size_t i = 0; i < count; ++i) {
    BenchServices services;
    const Clock::time_point start = Clock::now();
    auto session = HostSession::start(services, benchOptions());
    const uint32_t result = session->defineTargetLibrary(VORN_BENCH_MODULE_PATH).result;
    const Clock::duration elapsed = Clock::now() - start;
    if (result != 0) throw std::runtime_error("vorn_bench_module did not load");
    figures.startUp.add(elapsed);
    std::this_thread::sleep_for(settle);
    figures.residentBytes.add(static_cast<double>(residentBytes(session->remotePid())));
  }
  return figures;
}

IdleCost idleCost(std::chrono::milliseconds duration) {
  BenchSession bench;
  HostSession& session = bench.session();
  session.configure();
  // What the last call's waits still spend is over once they block; the measurement starts after.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const pid_t remote = session.remotePid();
  const pid_t host = ::getpid();
  // Reading the remote's figures costs this process CPU time, so the host's own are read inside
  // them: the interval holds nothing of this thread's but its one sleep.
  const uint64_t remoteBefore = processCpuNanoseconds(remote);
  const uint64_t remoteWakeUpsBefore = processWakeUps(remote);
  const uint64_t hostWakeUpsBefore = processWakeUps(host);
  const uint64_t hostBefore = ownCpuNanoseconds();
  std::this_thread::sleep_for(duration);
  const uint64_t hostAfter = ownCpuNanoseconds();
  const uint64_t hostWakeUpsAfter = processWakeUps(host);
  const uint64_t remoteWakeUpsAfter = processWakeUps(remote);
  const uint64_t remoteAfter = processCpuNanoseconds(remote);
  const double seconds = std::chrono::duration<double>(duration).count();
  IdleCost cost;
  cost.cpu.host = static_cast<double>(hostAfter - hostBefore) / seconds;
  cost.cpu.remote = static_cast<double>(remoteAfter - remoteBefore) / seconds;
  // The measuring thread's own sleep is one wake-up.
  cost.hostWakeUps = static_cast<double>(hostWakeUpsAfter - hostWakeUpsBefore - 1) / seconds;
  cost.remoteWakeUps = static_cast<double>(remoteWakeUpsAfter - remoteWakeUpsBefore) / seconds;
  return cost;
}

SampleSet concurrentCalls(size_t sessions, std::chrono::milliseconds duration,
                          std::chrono::milliseconds window) {
  std::atomic<uint64_t> calls{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  size_t ready = 0;
  bool go = false;
  std::exception_ptr failure;

  // Each thread starts its own session (the remote is tied to the thread that started it) and
  // destroys it before it ends.
  std::vector<std::thread> threads;
  for (size_t t = 0; t < sessions; ++t) {
    threads.emplace_back([&] {
      try {
        std::optional<BenchSession> bench;
        bench.emplace();
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++ready;
          changed.notify_all();
          changed.wait(lock, [&] { return go; });
        }
        while (!stop.load(std::memory_order_relaxed)) {
          if (bench->session().configure().result != 0) throw std::runtime_error("configure failed");
          calls.fetch_add(1, std::memory_order_relaxed);
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        ++ready;  // so that the start never waits for a thread that failed
        changed.notify_all();
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ready >= sessions; });
    go = true;
    changed.notify_all();
  }
  SampleSet samples;
  const Clock::time_point end = Clock::now() + duration;
  Clock::time_point windowStart = Clock::now();
  uint64_t before = calls.load();
  while (windowStart < end) {
    std::this_thread::sleep_for(window);
    const Clock::time_point now = Clock::now();
    const uint64_t after = calls.load();
    // A window without a single call counts as one call in the whole window.
    samples.add(static_cast<double>(std::chrono::nanoseconds(now - windowStart).count()) /
                static_cast<double>(after > before ? after - before : 1));
    windowStart = now;
    before = after;
  }
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return samples;
}

}  // namespace vorn::bench
