// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/record_iterator.h"

#include <algorithm>
#include <optional>

#include "protocol/message_ends.h"
#include "services/block_fetch.h"
#include "services/entry_support.h"
#include "services/service_tables.h"

namespace Remote {

namespace {

constexpr uint32_t kRowCurrent = VORN_RESULT_OK;
constexpr uint32_t kNoRow = VORN_RESULT_NO_ROW;
constexpr uint32_t kOneRowPerFetch = VORN_RESULT_ONE_ROW_PER_FETCH;

void emptyCache(RowCache& cache) {
  cache.rowsInBlock = 0;
  cache.rowIndex = 0;
}

// A fetch of Next, into the cache's own counts. A fetch that brought no usable reply (or no memory for
// the block) empties the cache. The rows kept are those whose values all arrived.
std::optional<uint32_t> fetchIntoCache(Process& process, int32_t handle, uint32_t capacity, int32_t* status) {
  RowCache& cache = process.rowCache();
  FetchCounts counts{cache.valuesPerRow, cache.rowsInBlock};
  std::optional<uint32_t> result;
  try {
    result = fetchBlock(process, handle, capacity, counts, status);
  } catch (...) {
    result.reset();
  }
  if (!result) {
    emptyCache(cache);
    return std::nullopt;
  }
  cache.valuesPerRow = counts.valuesPerRow;
  cache.rowsInBlock = rowsWithin(counts.rows, counts.valuesPerRow, cache.block->count());
  cache.rowIndex = 0;
  return result;
}

}  // namespace

uint32_t iteratorNext(int32_t handle, int32_t* status) noexcept {
  return runMainEntry("Next", [&](Process& process) -> uint32_t {
    RowCache& cache = process.rowCache();
    // The row index moves first: after a restart (index 0, no rows) the first call fetches, and the
    // call that fetched leaves row 0 current.
    cache.rowIndex += 1;
    if (cache.rowIndex < cache.rowsInBlock) return kRowCurrent;
    cache.rowIndex = 0;

    std::optional<uint32_t> result = fetchIntoCache(process, handle, cache.fetchBlockSize, status);
    if (!result) return kNoRow;
    if (*result == kOneRowPerFetch) {
      // The host wants one row per block. A reply without a row width cannot say how large that is,
      // and asking for 0 values would never bring a row: the size then stays as it was.
      if (cache.valuesPerRow != 0) cache.fetchBlockSize = cache.valuesPerRow;
      // The retry's result is not examined; its rows decide.
      if (!fetchIntoCache(process, handle, cache.fetchBlockSize, status)) return kNoRow;
    }
    return cache.rowsInBlock != 0 ? kRowCurrent : kNoRow;
  });
}

uint32_t iteratorGetValue(int32_t /*handle*/, uint32_t column, const unsigned char** value,
                          uint32_t* length) noexcept {
  const unsigned char* bytes = nullptr;
  uint32_t n = 0;
  Process* process = servingProcess();
  if (process != nullptr) {
    const RowCache& cache = process->rowCache();
    if (cache.block && cache.rowIndex < cache.rowsInBlock && column < cache.valuesPerRow) {
      const uint64_t i = static_cast<uint64_t>(cache.valuesPerRow) * cache.rowIndex + column;
      const RowBlock& block = *cache.block;
      if (i < block.count() && !block.isNull(static_cast<uint32_t>(i))) {
        bytes = block.value(static_cast<uint32_t>(i));
        n = block.length(static_cast<uint32_t>(i));
      }
    }
  }
  if (value != nullptr) *value = bytes;
  if (length != nullptr) *length = bytes != nullptr ? n : 0;
  if (process == nullptr) RefusedCalls::note("GetValue");
  return process != nullptr ? 0 : kWrongThreadResult;
}

uint32_t iteratorRewind(int32_t handle, int32_t* status) noexcept {
  using Message = services::Rewind;
  return runMainEntry(Message::name, [&](Process& process) -> uint32_t {
    RemoteCall& call = process.mainCall();
    Status s{statusValue(status)};
    writeRequestOf<Message>(call, handle, s);
    if (!callHost(process)) return kChannelFailedResult;

    const uint32_t result = readReplyOf<Message>(call, s);
    if (call.readFailed()) return kChannelFailedResult;
    commitStatus(status, s.value);
    // The host starts the sequence again: the rest of the old block is not part of it.
    if (result == VORN_RESULT_OK) emptyCache(process.rowCache());
    return result;
  });
}

uint32_t iteratorBulkFetch(int32_t handle, uint32_t capacity, const unsigned char** values, uint32_t* lengths,
                           uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) noexcept {
  return runMainEntry(services::BulkFetch::name, [&](Process& process) -> uint32_t {
    FetchCounts counts{valuesPerRow != nullptr ? *valuesPerRow : 0, rows != nullptr ? *rows : 0};
    const std::optional<uint32_t> result = fetchBlock(process, handle, capacity, counts, status);
    if (!result) return kChannelFailedResult;

    // The reply's counts are trusted only as far as both the module's arrays and the values received
    // reach; the rows written back say how far the arrays were filled.
    const RowBlock& block = *process.rowCache().block;
    const uint32_t fitting = rowsWithin(counts.rows, counts.valuesPerRow, std::min(capacity, block.count()));
    const uint64_t filled = static_cast<uint64_t>(fitting) * counts.valuesPerRow;
    for (uint32_t i = 0; i < filled; ++i) {
      const bool isNull = block.isNull(i);
      if (values != nullptr) values[i] = isNull ? nullptr : block.value(i);
      if (lengths != nullptr) lengths[i] = isNull ? 0 : block.length(i);
    }
    if (valuesPerRow != nullptr) *valuesPerRow = counts.valuesPerRow;
    if (rows != nullptr) *rows = fitting;
    return *result;
  });
}

// The values per row and the fetch block size stay as they are.
void restartRowCache() {
  Process* process = Process::instance();
  if (process != nullptr) emptyCache(process->rowCache());
}

}  // namespace Remote
