// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The call buffer and the argument codecs without any transport: building and parsing one typical
// request and its reply, a RowBlock of 2000 values written and read back, and one ValueArg. Every
// benchmark reports the global allocations per iteration ("allocs") next to its time.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "protocol/buffer_arg.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "protocol/value_arg.h"
#include "protocol/wire_constants.h"

namespace {

using Remote::BufferArg;
using Remote::RemoteCall;
using Remote::RowBlock;
using Remote::ValueArg;
using vorn::bench::AllocationCounter;

constexpr char kCallName[] = "vorn_component_getCatalogueInformation";
constexpr char kQuery[] = "SELECT name, kind, size FROM catalogue WHERE owner = 'reports' ORDER BY name";
constexpr uint32_t kReplyCapacity = 4096;
constexpr uint32_t kRowBlockValues = 2000;

// Allocations made between construction and report(), averaged over the benchmark's iterations.
class AllocationMeter {
 public:
  AllocationMeter() : start_(AllocationCounter::total()) {}
  void report(benchmark::State& state) const {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(AllocationCounter::total() - start_),
                                                  benchmark::Counter::kAvgIterations);
  }

 private:
  uint64_t start_;
};

std::vector<unsigned char> messageOf(const RemoteCall& call) {
  return std::vector<unsigned char>(call.data(), call.data() + call.length());
}

// The host's side of the request: component handle, query text, reply capacity, status.
void writeRequest(RemoteCall& call) {
  call.startRequest(kCallName, 0);
  call.writeInt(17);
  call.writeString(kQuery);
  BufferArg reply = BufferArg::caller(nullptr, kReplyCapacity, nullptr);
  reply.write(call);
  call.writeInt(0);
}

// The remote's side of the same request, as a dispatcher reads it; the BufferArg allocates the block
// the capacity asks for. Returns false when the message was cut short.
bool readRequest(RemoteCall& call, BufferArg& reply, std::string& query) {
  call.reset();
  const std::string name = call.readString();
  call.readInt();  // handler number
  call.readInt();  // component
  query = call.readString();
  reply.read(call);
  call.readInt();  // status
  return !call.readFailed() && name == kCallName;
}

// The remote's reply: result, the query again, the filled 4 KiB buffer, status.
void writeReply(RemoteCall& call, BufferArg& reply, const std::string& query) {
  call.startReply();
  call.writeUint(0);
  call.writeString(query);
  reply.sizeVariable() = reply.capacity;
  reply.present = true;
  reply.write(call);
  call.writeInt(0);
}

bool readReply(RemoteCall& call, char* buffer, uint32_t capacity) {
  call.reset();
  const std::string word = call.readString();
  call.readUint();
  call.readString();
  uint32_t size = 0;
  BufferArg reply = BufferArg::caller(buffer, capacity, &size);
  reply.read(call);
  call.readInt();
  return !call.readFailed() && word == Remote::kReturn && size == capacity;
}

void BM_RequestBuild(benchmark::State& state) {
  RemoteCall call;
  const AllocationMeter meter;
  for (auto _ : state) {
    writeRequest(call);
    benchmark::DoNotOptimize(call.data());
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * call.length());
}
BENCHMARK(BM_RequestBuild);

void BM_RequestParse(benchmark::State& state) {
  RemoteCall host;
  writeRequest(host);
  const std::vector<unsigned char> request = messageOf(host);
  RemoteCall remote;
  std::string query;
  const AllocationMeter meter;
  for (auto _ : state) {
    remote.dataReceived(request.data(), static_cast<uint32_t>(request.size()));
    BufferArg reply = BufferArg::callee();
    if (!readRequest(remote, reply, query)) state.SkipWithError("the request did not parse");
    benchmark::DoNotOptimize(reply.data);
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_RequestParse);

void BM_ReplyBuild(benchmark::State& state) {
  RemoteCall remote;
  BufferArg reply = BufferArg::callee();
  const std::string query = kQuery;
  std::vector<char> block(kReplyCapacity, 'x');
  reply.data = block.data();  // not owned: release() leaves it
  reply.capacity = kReplyCapacity;
  const AllocationMeter meter;
  for (auto _ : state) {
    writeReply(remote, reply, query);
    benchmark::DoNotOptimize(remote.data());
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * remote.length());
}
BENCHMARK(BM_ReplyBuild);

void BM_ReplyParse(benchmark::State& state) {
  RemoteCall remote;
  BufferArg filled = BufferArg::callee();
  std::vector<char> block(kReplyCapacity, 'x');
  filled.data = block.data();
  filled.capacity = kReplyCapacity;
  writeReply(remote, filled, kQuery);
  const std::vector<unsigned char> reply = messageOf(remote);
  RemoteCall host;
  std::vector<char> destination(kReplyCapacity);
  const AllocationMeter meter;
  for (auto _ : state) {
    host.dataReceived(reply.data(), static_cast<uint32_t>(reply.size()));
    if (!readReply(host, destination.data(), kReplyCapacity)) state.SkipWithError("the reply did not parse");
    benchmark::DoNotOptimize(destination.data());
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ReplyParse);

// A callee-side block of 2000 values of `valueSize` bytes, every tenth one null.
void fillRowBlock(RowBlock& block, uint32_t valueSize) {
  const std::vector<unsigned char> value(valueSize, 'v');
  block.resize(kRowBlockValues);
  for (uint32_t i = 0; i < kRowBlockValues; ++i) {
    if (i % 10 == 9) {
      block.setNull(i);
    } else {
      block.setValue(i, value.data(), valueSize);
    }
  }
}

// The bulk-fetch reply around a block: "return", result, an integer, the block.
void writeRowBlockReply(RemoteCall& call, const RowBlock& block) {
  call.startReply();
  call.writeUint(0);
  call.writeUint(0);
  block.write(call);
}

bool readRowBlockReply(RemoteCall& call, RowBlock& block) {
  call.reset();
  call.readString();
  call.readUint();
  call.readUint();
  block.read(call);
  return !call.readFailed() && block.count() == kRowBlockValues;
}

void BM_RowBlockWrite(benchmark::State& state) {
  RowBlock block;
  fillRowBlock(block, static_cast<uint32_t>(state.range(0)));
  RemoteCall call;
  const AllocationMeter meter;
  for (auto _ : state) {
    writeRowBlockReply(call, block);
    benchmark::DoNotOptimize(call.data());
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * call.length());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRowBlockValues);
}
BENCHMARK(BM_RowBlockWrite)->Arg(8)->Arg(64)->Arg(512);

// The record iterator's case: one caller-side block read from fetch to fetch. After the first fetch
// (made before timing starts) nothing is allocated.
void BM_RowBlockReadReused(benchmark::State& state) {
  RowBlock source;
  fillRowBlock(source, static_cast<uint32_t>(state.range(0)));
  RemoteCall remote;
  writeRowBlockReply(remote, source);
  const std::vector<unsigned char> reply = messageOf(remote);
  RemoteCall host;
  RowBlock block(true);
  host.dataReceived(reply.data(), static_cast<uint32_t>(reply.size()));
  const uint64_t beforeFirst = AllocationCounter::total();
  if (!readRowBlockReply(host, block)) state.SkipWithError("the block did not parse");
  state.counters["allocs_first"] = static_cast<double>(AllocationCounter::total() - beforeFirst);
  const AllocationMeter meter;
  for (auto _ : state) {
    host.dataReceived(reply.data(), static_cast<uint32_t>(reply.size()));
    if (!readRowBlockReply(host, block)) state.SkipWithError("the block did not parse");
    benchmark::DoNotOptimize(block.value(0));
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRowBlockValues);
}
BENCHMARK(BM_RowBlockReadReused)->Arg(8)->Arg(64)->Arg(512);

// The same read into a new block every time: what the first fetch costs.
void BM_RowBlockReadFresh(benchmark::State& state) {
  RowBlock source;
  fillRowBlock(source, static_cast<uint32_t>(state.range(0)));
  RemoteCall remote;
  writeRowBlockReply(remote, source);
  const std::vector<unsigned char> reply = messageOf(remote);
  RemoteCall host;
  const AllocationMeter meter;
  for (auto _ : state) {
    RowBlock block(true);
    host.dataReceived(reply.data(), static_cast<uint32_t>(reply.size()));
    if (!readRowBlockReply(host, block)) state.SkipWithError("the block did not parse");
    benchmark::DoNotOptimize(block.value(0));
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRowBlockValues);
}
BENCHMARK(BM_RowBlockReadFresh)->Arg(8)->Arg(64)->Arg(512);

// One record value: the callee writes it into a reply, the caller takes it in and reads it (a fresh
// zero-terminated copy, so one allocation per read by design).
void BM_ValueArgWriteRead(benchmark::State& state) {
  const std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)), 'v');
  ValueArg outgoing;
  outgoing.setValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
  RemoteCall remote;
  RemoteCall host;
  const AllocationMeter meter;
  for (auto _ : state) {
    remote.startReply();
    outgoing.write(remote);
    host.dataReceived(remote.data(), static_cast<uint32_t>(remote.length()));
    host.readString();
    ValueArg incoming;
    incoming.incoming = true;
    incoming.read(host);
    if (host.readFailed() || incoming.length != bytes.size()) state.SkipWithError("the value did not parse");
    benchmark::DoNotOptimize(incoming.data);
  }
  meter.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ValueArgWriteRead)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
