// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A flat block of nullable values, fetched many at a time and reused from fetch to fetch. Its arrays
// and each entry's storage only grow, so a run of similar fetches allocates nothing after the first.
// It has no request part; the reply carries the count and then each entry (null flag, length, bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/remote_call.h"

namespace Remote {

class RowBlock {
 public:
  explicit RowBlock(bool incoming = false) : incoming_(incoming) {}
  RowBlock(const RowBlock&) = delete;
  RowBlock& operator=(const RowBlock&) = delete;

  // Sets count() to n. Growing past allocated() drops every entry and makes n fresh empty ones; a
  // count whose byte size does not fit in 32 bits is refused with std::bad_alloc.
  void resize(uint32_t n);
  void setValue(uint32_t i, const unsigned char* bytes, uint32_t n);
  // Only the flag changes; the entry keeps its storage.
  void setNull(uint32_t i) { nulls_[i] = true; }

  // Callee side: count and entries. Caller side: nothing.
  void write(RemoteCall& call) const;
  // Caller side: the count and the entries. A count larger than the bytes left is refused before
  // anything changes; an entry cut short leaves the block with count() 0. Either way the call's read
  // is marked failed. Callee side: nothing.
  void read(RemoteCall& call);
  void release();

  bool incoming() const { return incoming_; }
  uint32_t count() const { return count_; }
  uint32_t allocated() const { return allocated_; }
  bool isNull(uint32_t i) const { return nulls_[i]; }
  const unsigned char* value(uint32_t i) const { return values_[i].get(); }
  uint32_t length(uint32_t i) const { return lengths_[i]; }
  uint32_t entryCapacity(uint32_t i) const { return capacities_[i]; }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> values_;
  std::vector<uint32_t> lengths_;
  std::vector<uint32_t> capacities_;
  std::vector<bool> nulls_;
  bool incoming_;
  uint32_t count_ = 0;
  uint32_t allocated_ = 0;
};

// One entry of a block in its wire form (the null flag, then the length and the bytes unless null),
// for writers whose values are not held in a RowBlock. `bytes` is read only when not null.
void writeRowEntry(RemoteCall& call, bool isNull, const unsigned char* bytes, uint32_t n);

// The state of the record iterator's prefetching row cache; one per process, used on the main thread.
struct RowCache {
  std::unique_ptr<RowBlock> block;  // absent until the first fetch
  uint32_t fetchBlockSize = 2000;
  uint32_t valuesPerRow = 0;
  uint32_t rowsInBlock = 0;
  uint32_t rowIndex = 0;
};

}  // namespace Remote
