// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "recording_figures.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_session.h"

namespace vorn::bench {
namespace {

using Clock = SampleSet::Clock;

constexpr size_t kCallsPerTurn = 500;
constexpr size_t kWarmUpCalls = 200;
constexpr uint32_t kValuesPerFetch = 2000;

void expectOk(uint32_t result, const char* call) {
  if (result != 0) throw std::runtime_error(std::string(call) + " answered " + std::to_string(result));
}

// A file of the temporary folder that is gone again when this goes.
class ScratchRecording {
 public:
  ScratchRecording()
      : path_((std::filesystem::temp_directory_path() /
               ("vorn-recording-figures-" + std::to_string(::getpid()) + ".pcap"))
                  .string()) {}
  ~ScratchRecording() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void statusCalls(HostSession& session, size_t count, SampleSet& samples) {
  for (size_t i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    const uint32_t result = session.configure().result;
    samples.add(Clock::now() - start);
    expectOk(result, "configure");
  }
}

void fetchPass(BenchSession& bench, const RecordShape& shape, SampleSet& samples) {
  bench.command("table " + std::to_string(shape.rows) + " " + std::to_string(shape.columns) + " " +
                std::to_string(shape.width));
  uint64_t values = 0;
  BulkFetchResult block;
  const Clock::time_point start = Clock::now();
  for (;;) {
    bench.session().bulkFetch(block, kValuesPerFetch);
    expectOk(block.result, "bulkFetch");
    if (block.rows == 0) break;
    values += block.values.size();
  }
  samples.add(Clock::now() - start);
  if (values != shape.values()) throw std::runtime_error("bulkFetch did not deliver every value");
}

}  // namespace

RecordingFigures recordingFigures(size_t calls, const RecordShape& shape, size_t passes) {
  const ScratchRecording file;
  SessionOptions recording = benchOptions();
  recording.record = file.path();
  BenchSession plain;
  BenchSession recorded(recording);
  RecordingFigures figures;
  for (BenchSession* bench : {&plain, &recorded}) {
    for (size_t i = 0; i < kWarmUpCalls; ++i) expectOk(bench->session().configure().result, "configure");
  }
  // Short turns of each kind, so that the pace of a shared machine, which changes from one second to
  // the next, falls on both alike.
  for (size_t done = 0; done < calls; done += kCallsPerTurn) {
    const size_t turn = std::min(kCallsPerTurn, calls - done);
    statusCalls(plain.session(), turn, figures.statusPlain);
    statusCalls(recorded.session(), turn, figures.statusRecorded);
  }
  // The first pass of each only warms up: the module's and the host's blocks grow to their size.
  for (size_t pass = 0; pass <= passes; ++pass) {
    SampleSet warmUp;
    fetchPass(plain, shape, pass == 0 ? warmUp : figures.fetchPlain);
    fetchPass(recorded, shape, pass == 0 ? warmUp : figures.fetchRecorded);
  }
  return figures;
}

}  // namespace vorn::bench
