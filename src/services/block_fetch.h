// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// One "BulkFetch" exchange into the process's row block, shared by the iterator's Next and BulkFetch
// (services::BulkFetch: the capacity, the block, values per row, rows, the status). The capacity's
// echo in the reply is not used.
//
// Main thread only, inside an inbound call.
#pragma once

#include <cstdint>
#include <optional>

#include "process/process.h"

namespace Remote {

// The two counts that travel with a fetch: sent with the request, replaced by the reply's.
struct FetchCounts {
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
};

// Fetches up to `capacity` values into process.rowCache().block, creating the block on first use.
// With a well-formed reply: `counts` and `*status` (when not null) take the reply's values, the block
// holds the values received, and the host's result is returned. Otherwise (the host could not be
// reached, or its reply was malformed): nullopt, `counts` and the status untouched, and the block
// holds no values, so nothing of an earlier fetch can pass for this one. Raises std::bad_alloc when
// the block cannot grow to `capacity`, before anything is sent.
std::optional<uint32_t> fetchBlock(Process& process, int32_t handle, uint32_t capacity, FetchCounts& counts,
                                   int32_t* status);

// The largest row count not above `rows` whose rows × valuesPerRow values all lie within `values`.
// Rows of no values always fit.
uint32_t rowsWithin(uint32_t rows, uint32_t valuesPerRow, uint32_t values);

}  // namespace Remote
