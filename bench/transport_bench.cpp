// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Round trips over real shared-memory connectors: the host-role end creates the channel's segment
// and semaphores, a second thread opens them in the remote role and echoes every message back. Each
// iteration moves one message each way, so the byte rate counts both directions. Messages of 64 B to
// 8 MiB over segments of 4 KiB and 1 MiB; the segment size sets how many chunk hand-overs a message
// takes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "protocol/remote_call.h"
#include "transport/named_semaphore.h"
#include "transport/remote_exception.h"
#include "transport/shared_memory_connector.h"
#include "transport/spin_budget.h"

namespace {

using Remote::RemoteCall;
using Remote::SharedMemoryConnector;
using Role = SharedMemoryConnector::Role;

// Unique per process and per run, since the benchmark function runs several times.
std::string freshBaseName() {
  static std::atomic<int> sequence{0};
  return "vorn-bench-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
}

// The remote end: takes every message into its call buffer, as the remote program does, and sends
// it back, until the empty message ends its receive.
void echo(SharedMemoryConnector& remote, RemoteCall& call) {
  try {
    while (remote.receive()) remote.send(call.data(), call.receivedLength());
  } catch (const Remote::RemoteException& e) {
    std::fprintf(stderr, "echo end: %s: %s\n", e.message().c_str(), e.detail().c_str());
    std::terminate();
  }
}

void BM_SharedMemoryRoundTrip(benchmark::State& state) {
  const auto messageSize = static_cast<uint32_t>(state.range(0));
  const auto segmentSize = static_cast<uint32_t>(state.range(1));
  const std::string baseName = freshBaseName();
  try {
    SharedMemoryConnector host(baseName, "main", Role::Host, segmentSize);
    SharedMemoryConnector remote(baseName, "main", Role::Remote);
    RemoteCall hostCall;
    RemoteCall remoteCall;
    host.addListener(hostCall);
    remote.addListener(remoteCall);
    std::thread remoteThread(echo, std::ref(remote), std::ref(remoteCall));

    const std::vector<unsigned char> message(messageSize, 0x5a);
    try {
      for (auto _ : state) {
        host.send(message.data(), messageSize);
        if (!host.receive() || hostCall.receivedLength() != messageSize) {
          state.SkipWithError("the echo did not come back whole");
          break;
        }
      }
      host.send(nullptr, 0);  // ends the echo thread's receive
    } catch (...) {
      remote.close();  // wakes the echo thread wherever it waits
      remoteThread.join();
      throw;
    }
    remoteThread.join();
  } catch (const Remote::RemoteException& e) {
    state.SkipWithError((e.message() + ": " + e.detail()).c_str());
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * messageSize);
  state.counters["chunks"] =
      static_cast<double>((messageSize + segmentSize - 13) / (segmentSize - 12));  // per direction
}
BENCHMARK(BM_SharedMemoryRoundTrip)
    ->ArgNames({"message", "segment"})
    ->ArgsProduct({{64, 4 << 10, 1 << 20, 8 << 20}, {4 << 10, 1 << 20}})
    ->UseRealTime();

// The floor under every round trip: the same named semaphores handed back and forth between the
// two threads with no segment and no copy. A message of k chunks costs 2k such hand-overs per round
// trip (one each way when it fits one chunk). spin:1 is the transport as it is (a short spin before
// a wait blocks); spin:0 blocks at once, for the difference the spin makes on this platform.
void BM_SemaphoreHandOff(benchmark::State& state) {
  const bool spin = state.range(0) != 0;
  if (!spin)
    Remote::SpinBudget::setLimitsForTesting(std::chrono::nanoseconds(0), std::chrono::nanoseconds(0));
  const std::string baseName = freshBaseName();
  try {
    Remote::NamedSemaphore ping(baseName, "main", "ping");
    Remote::NamedSemaphore pong(baseName, "main", "pong");
    ping.create();
    pong.create();
    std::atomic<bool> done{false};
    std::thread peer([&] {
      for (;;) {
        ping.wait(nullptr, "main", "ping");
        if (done.load()) return;
        pong.signal();
      }
    });
    for (auto _ : state) {
      ping.signal();
      pong.wait(nullptr, "main", "pong");
    }
    done.store(true);
    ping.signal();
    peer.join();
  } catch (const Remote::RemoteException& e) {
    state.SkipWithError((e.message() + ": " + e.detail()).c_str());
  }
  Remote::SpinBudget::setLimitsForTesting(Remote::SpinBudget::kShortest, Remote::SpinBudget::kLongest);
}
BENCHMARK(BM_SemaphoreHandOff)->ArgName("spin")->Arg(1)->Arg(0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
