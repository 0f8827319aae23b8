// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/block_fetch.h"

#include <algorithm>
#include <memory>

#include "protocol/message_ends.h"
#include "services/entry_support.h"

namespace Remote {

std::optional<uint32_t> fetchBlock(Process& process, int32_t handle, uint32_t capacity, FetchCounts& counts,
                                   int32_t* status) {
  using Message = services::BulkFetch;
  RowCache& cache = process.rowCache();
  if (!cache.block) cache.block = std::make_unique<RowBlock>(true);
  RowBlock& block = *cache.block;
  // Sized for the whole block up front, so that the entries' storage is reused from fetch to fetch.
  block.resize(capacity);

  RemoteCall& call = process.mainCall();
  Uint asked{capacity};
  Uint valuesPerRow{counts.valuesPerRow};
  Uint rows{counts.rows};
  Status s{statusValue(status)};
  writeRequestOf<Message>(call, handle, asked, block, valuesPerRow, rows, s);
  if (!callHost(process)) {
    block.resize(0);
    return std::nullopt;
  }

  uint32_t result = 0;
  try {
    // The capacity's echo is not used.
    result = readReplyOf<Message>(call, asked, block, valuesPerRow, rows, s);
  } catch (...) {
    // No memory for a value: what the block holds now is neither the old fetch nor the new one.
    block.resize(0);
    throw;
  }
  if (call.readFailed()) {
    block.resize(0);
    return std::nullopt;
  }
  counts.valuesPerRow = valuesPerRow.value;
  counts.rows = rows.value;
  commitStatus(status, s.value);
  return result;
}

uint32_t rowsWithin(uint32_t rows, uint32_t valuesPerRow, uint32_t values) {
  if (valuesPerRow == 0) return rows;
  return std::min(rows, values / valuesPerRow);
}

}  // namespace Remote
