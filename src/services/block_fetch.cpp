// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/block_fetch.h"

#include <algorithm>
#include <memory>

#include "protocol/message_catalogue.h"
#include "protocol/wire_constants.h"
#include "services/entry_support.h"

namespace Remote {

// The fields written and read below: the capacity, the values, values per row, rows, the status.
static_assert(hasKinds<services::BulkFetch, Uint, BlockKind, Uint, Uint, Status>);

std::optional<uint32_t> fetchBlock(Process& process, int32_t handle, uint32_t capacity, FetchCounts& counts,
                                   int32_t* status) {
  RowCache& cache = process.rowCache();
  if (!cache.block) cache.block = std::make_unique<RowBlock>(true);
  RowBlock& block = *cache.block;
  // Sized for the whole block up front, so that the entries' storage is reused from fetch to fetch.
  block.resize(capacity);

  RemoteCall& call = process.mainCall();
  call.startRequest(kBulkFetch, handle);
  call.writeUint(capacity);
  block.write(call);
  call.writeUint(counts.valuesPerRow);
  call.writeUint(counts.rows);
  call.writeInt(statusValue(status));
  if (!callHost(process)) {
    block.resize(0);
    return std::nullopt;
  }

  const uint32_t result = call.readUint();
  call.readInt();
  try {
    block.read(call);
  } catch (...) {
    // No memory for a value: what the block holds now is neither the old fetch nor the new one.
    block.resize(0);
    throw;
  }
  const uint32_t valuesPerRow = call.readUint();
  const uint32_t rows = call.readUint();
  const int32_t newStatus = call.readInt();
  if (call.readFailed()) {
    block.resize(0);
    return std::nullopt;
  }
  counts.valuesPerRow = valuesPerRow;
  counts.rows = rows;
  commitStatus(status, newStatus);
  return result;
}

uint32_t rowsWithin(uint32_t rows, uint32_t valuesPerRow, uint32_t values) {
  if (valuesPerRow == 0) return rows;
  return std::min(rows, values / valuesPerRow);
}

}  // namespace Remote
