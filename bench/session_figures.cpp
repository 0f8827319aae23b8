// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Calls, large messages and records through one BenchSession.

#include "session_figures.h"

#include <stdexcept>
#include <string>

#include "bench_session.h"
#include "process_meter.h"

namespace vorn::bench {
namespace {

using Clock = SampleSet::Clock;

// A few calls before the samples: the remote's first calls of a kind touch cold code and memory.
constexpr size_t kWarmUpCalls = 200;
// Large messages grow the buffers of both ends first, and the remote's call buffer takes turns
// between two blocks while a request's text is read in place: two calls before the samples.
constexpr size_t kLargeWarmUps = 2;

// Ends the whole figure at the first non-zero result: the exception drops the samples gathered so
// far, so a set returned from here holds successful calls only.
void expectOk(uint32_t result, const char* what) {
  if (result != 0) throw std::runtime_error(std::string(what) + " answered " + std::to_string(result));
}

}  // namespace

SampleSet statusCalls(size_t count, CallCost& cost) {
  BenchSession bench;
  HostSession& session = bench.session();
  for (size_t i = 0; i < kWarmUpCalls; ++i) expectOk(session.configure().result, "configure");
  SampleSet samples;
  // Reserved before the CPU counters are read, so that growing the vector is not charged to the
  // host's cost.
  samples.reserve(count);
  // Both counters start after the warm-up and stop after the last sample. The host's share
  // therefore includes the clock reads and the storing of samples.
  const uint64_t hostBefore = ownCpuNanoseconds();
  const uint64_t remoteBefore = processCpuNanoseconds(session.remotePid());
  for (size_t i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    const uint32_t result = session.configure().result;
    samples.add(Clock::now() - start);
    // Checked once the sample is taken, which keeps the check out of the timed span.
    expectOk(result, "configure");
  }
  cost.host = static_cast<double>(ownCpuNanoseconds() - hostBefore) / static_cast<double>(count);
  cost.remote = static_cast<double>(processCpuNanoseconds(session.remotePid()) - remoteBefore) /
                static_cast<double>(count);
  return samples;
}

SampleSet nestedCalls(size_t count) {
  BenchSession bench;
  HostSession& session = bench.session();
  for (size_t i = 0; i < kWarmUpCalls; ++i) expectOk(session.getDataModel(0, 256).result, "getDataModel");
  SampleSet samples;
  samples.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    const BufferResult reply = session.getDataModel(0, 256);
    samples.add(Clock::now() - start);
    expectOk(reply.result, "getDataModel");
  }
  return samples;
}

SampleSet largeMessages(Direction direction, uint32_t segmentSize, uint32_t bytes, size_t count) {
  BenchSession bench(segmentSize);
  HostSession& session = bench.session();
  SampleSet samples;
  if (direction == Direction::kToRemote) {
    // The host's answer to the module's GetDataModel: one message toward the remote, in a call
    // whose own request and reply are a few bytes (a request's text would come back in its
    // reply). The answer is made before the call, as an application has its text at hand.
    const std::string pull = "pull " + std::to_string(bytes);
    for (size_t i = 0; i < kLargeWarmUps + count; ++i) {
      bench.services().answerNextDataModel(std::string(bytes, 'x'));
      const Clock::time_point start = Clock::now();
      const uint32_t result = session.request(pull).result;
      if (i >= kLargeWarmUps) samples.add(Clock::now() - start);
      expectOk(result, "pull");
    }
    return samples;
  }
  bench.command("fill " + std::to_string(bytes));
  BufferResult reply;  // kept from call to call, as a host taking large replies keeps it
  for (size_t i = 0; i < kLargeWarmUps + count; ++i) {
    const Clock::time_point start = Clock::now();
    session.getRequestReply(reply, bytes);
    if (i >= kLargeWarmUps) samples.add(Clock::now() - start);
    expectOk(reply.result, "getRequestReply");
    if (reply.bytes.size() != bytes) throw std::runtime_error("the reply came back short");
  }
  return samples;
}

SampleSet iteratorInput(const RecordShape& shape, bool oneRowPerFetch, size_t count) {
  BenchSession bench;
  HostSession& session = bench.session();
  TableSource source(shape.columns, benchTable(shape.rows, shape.columns, shape.width));
  bench.services().setRecordSource(&source);
  bench.services().setOneRowPerFetch(oneRowPerFetch);
  const std::string read = "read " + std::to_string(shape.columns);
  // The reply the module must give after reading everything: 1000 rows of 10 columns, 16 bytes
  // wide, make "values=10000 bytes=160000".
  const std::string expected =
      "values=" + std::to_string(shape.values()) + " bytes=" + std::to_string(shape.values() * shape.width);
  SampleSet samples;
  for (size_t i = 0; i <= count; ++i) {
    // The pass before left the source at its end; without the rewind the module would find no
    // rows.
    source.rewind();
    expectOk(session.beginExecution(3, 4).result, "beginExecution");
    // Only the read request is timed. Beginning and ending the execution, and fetching the reply
    // that proves the input complete, stay outside.
    const Clock::time_point start = Clock::now();
    const uint32_t result = session.request(read).result;
    const Clock::duration elapsed = Clock::now() - start;
    expectOk(result, "read");
    expectOk(session.endExecution().result, "endExecution");
    if (session.getRequestReply(256).bytes != expected) throw std::runtime_error("the module missed input");
    if (i > 0) samples.add(elapsed);  // the first pass grows the blocks of both ends
  }
  return samples;
}

SampleSet bulkFetchOutput(const RecordShape& shape, uint32_t fetchCount, size_t count) {
  BenchSession bench;
  HostSession& session = bench.session();
  const std::string table = "table " + std::to_string(shape.rows) + " " + std::to_string(shape.columns) +
                            " " + std::to_string(shape.width);
  SampleSet samples;
  for (size_t i = 0; i <= count; ++i) {
    // The table is set again for each pass, before the clock starts, because a pass fetches until
    // no rows are left.
    bench.command(table);
    uint64_t values = 0;
    BulkFetchResult block;  // kept from fetch to fetch, as a host pulling blocks keeps it
    const Clock::time_point start = Clock::now();
    // The end shows only as a block without rows, so that last empty fetch is part of the time:
    // 100 rows of 10 columns at 200 values per fetch take at least six fetches, not five.
    for (;;) {
      session.bulkFetch(block, fetchCount);
      expectOk(block.result, "bulkFetch");
      if (block.rows == 0) break;
      values += block.values.size();
    }
    const Clock::duration elapsed = Clock::now() - start;
    if (values != shape.values()) throw std::runtime_error("bulkFetch did not deliver every value");
    if (i > 0) samples.add(elapsed);
  }
  return samples;
}

}  // namespace vorn::bench
