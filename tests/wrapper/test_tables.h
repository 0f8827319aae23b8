// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Service tables for in-process module tests: every entry writes one line into a journal and answers
// with known values, so a test can check what the module passed and what it got back. The journal
// is safe from any thread (Report and Send may come from the module's threads).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <vorn/module.h>

namespace vorn::test {

// Handles in slot 0 of each table.
inline constexpr int32_t kHostHandle = 7;
inline constexpr int32_t kContextHandle = 3;
inline constexpr int32_t kIteratorHandle = 5;
inline constexpr int32_t kProgressHandle = 6;
inline constexpr int32_t kChannelHandle = 8;

// What the entries answer: buffer services "<Name>-answer", keyed ones "<Name>:<key>"; every status
// comes back increased by 100; Next gives a row for the first kIteratorRows calls of a test.
inline constexpr int kIteratorRows = 2;

struct TestTables {
  TestTables();
  VornHost host;
  VornContext context;
  VornIterator iterator;
  VornProgress progress;
  VornChannel channel;
};

// Forgets the journal and restarts the iterator's rows.
void resetJournal();
std::vector<std::string> journal();
// Waits until some journal line starts with `prefix`; false when `limit` passes first.
bool waitForJournal(const std::string& prefix, std::chrono::milliseconds limit);

}  // namespace vorn::test
