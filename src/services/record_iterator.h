// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The entries of the iterator table, over the process's one row cache: the input records are fetched
// from the host a block at a time ("BulkFetch", see block_fetch.h) and Next and GetValue are answered
// from the block without a message until it is used up. Values are handed out as pointers into the
// block, valid until the next fetch.
//
// All entries are valid only on the main thread while it serves an inbound call (the row cache is
// that thread's); from any other thread they touch nothing and return VORN_RESULT_WRONG_THREAD.
#pragma once

#include <cstdint>

namespace Remote {

// Makes the next row current. Returns 0 when a row is current, VORN_RESULT_NO_ROW (9) when there is
// none. When the block is used up it fetches the next one (the fetch block size, 2000 values at the
// start); a host answering VORN_RESULT_ONE_ROW_PER_FETCH (13) is asked once more with one row's worth
// of values, a size kept for the rest of the process (unless that reply gave 0 values per row: the
// size then stays). A fetch that fails on the channel also gives 9, and leaves the cache empty so the
// next Next fetches again: a lost channel ends the iteration, it never presents an earlier block anew.
uint32_t iteratorNext(int32_t handle, int32_t* status) noexcept;

// The value of `column` in the current row, pointing into the block: null and length 0 for a null
// value, and also outside the current row (no row current, a column beyond the row, no fetch yet).
// Returns 0; from another thread it also writes null and 0 but returns VORN_RESULT_WRONG_THREAD.
uint32_t iteratorGetValue(int32_t handle, uint32_t column, const unsigned char** value,
                          uint32_t* length) noexcept;

// "Rewind" (services::Rewind: the status alone). Returns the host's result, or 23 with the status untouched.
// When the host rewound (result 0) the cache is emptied too, so the next Next fetches the restarted sequence
// and not the old block's rest.
uint32_t iteratorRewind(int32_t handle, int32_t* status) noexcept;

// Fetches up to `capacity` values into the block, sending *valuesPerRow and *rows, and points
// values[i]/lengths[i] at them, row by row. Writes back the reply's values per row and its row count
// cut so that rows × values per row lies within both `capacity` and the values received. Returns the
// host's result; 23 when the fetch failed, with nothing written (arrays, counts, status).
uint32_t iteratorBulkFetch(int32_t handle, uint32_t capacity, const unsigned char** values, uint32_t* lengths,
                           uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) noexcept;

}  // namespace Remote
