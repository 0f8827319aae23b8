// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A module whose bulk fetch claims more rows than it wrote ("rows R cols C overreport K"): the
// session's answer stays inside what was asked for and what arrived, and the session goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fault_fixture.h"

namespace {

using ::testing::HasSubstr;

struct GarbageCase {
  uint32_t rows;        // rows of the module's output table
  uint32_t cols;        // values per row
  uint32_t overreport;  // rows the module claims beyond those it wrote
  uint32_t count;       // values asked for
};

constexpr GarbageCase kCases[] = {
    {5, 2, 3, 4},            // two rows written, five claimed
    {5, 2, 100, 6},          // the claim far beyond the count
    {1, 3, 4294967294u, 7},  // the claim at the top of 32 bits, the count past the row written
    {2, 4, 1, 3},            // not even one row fits: nothing written, one row claimed
    {0, 2, 9, 10},           // no rows at all, nine claimed
};

// The value the test module gives row r, column c.
std::string valueAt(uint32_t row, uint32_t col) {
  return "r" + std::to_string(row) + "c" + std::to_string(col);
}

class BulkFetchGarbageTest : public vorn::test::FaultFixture {
 protected:
  std::unique_ptr<vorn::HostSession> startWithTable(const GarbageCase& c) {
    return startLoaded("rows " + std::to_string(c.rows) + " cols " + std::to_string(c.cols) + " overreport " +
                       std::to_string(c.overreport));
  }
};

TEST_F(BulkFetchGarbageTest, ValuesStayWithinTheCountAndTheWrittenOnesArriveIntact) {
  for (const GarbageCase& c : kCases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows) + " cols " + std::to_string(c.cols) + " overreport " +
                 std::to_string(c.overreport) + " count " + std::to_string(c.count));
    std::unique_ptr<vorn::HostSession> session = startWithTable(c);
    const uint32_t written = std::min(c.count / c.cols, c.rows);
    const vorn::BulkFetchResult block = session->bulkFetch(c.count);
    EXPECT_EQ(block.result, 0u);
    EXPECT_EQ(block.valuesPerRow, c.cols);
    EXPECT_LE(block.values.size(), c.count);
    ASSERT_GE(block.values.size(), written * c.cols);
    for (uint32_t i = 0; i < written * c.cols; ++i) {
      EXPECT_EQ(block.values[i], vorn::Value(valueAt(i / c.cols, i % c.cols))) << "value " << i;
    }
    // Whatever lies beyond the rows written was never the module's: it can only read as null.
    for (size_t i = written * c.cols; i < block.values.size(); ++i) {
      EXPECT_FALSE(block.values[i].has_value()) << "value " << i;
    }

    // The session goes on: the next fetch continues after the rows written, other calls answer.
    if (written < c.rows) {
      const vorn::BulkFetchResult next = session->bulkFetch(c.cols);
      ASSERT_GE(next.values.size(), c.cols);
      EXPECT_EQ(next.values[0], vorn::Value(valueAt(written, 0)));
    }
    EXPECT_THAT(session->getModuleInformation(4096).bytes, HasSubstr("vorn_test_module"));
    EXPECT_EQ(session->terminate(), 0);
    endAndExpectNothingLeft(std::move(session));
  }
}

// The host guide promises that a block holds rows x valuesPerRow values, so an application indexes
// the values by the two counts; counts that claim more than arrived would send it past the end.
TEST_F(BulkFetchGarbageTest, TheCountsNeverClaimMoreValuesThanTheBlockHolds) {
  for (const GarbageCase& c : kCases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows) + " cols " + std::to_string(c.cols) + " overreport " +
                 std::to_string(c.overreport) + " count " + std::to_string(c.count));
    std::unique_ptr<vorn::HostSession> session = startWithTable(c);
    const vorn::BulkFetchResult block = session->bulkFetch(c.count);
    EXPECT_LE(static_cast<uint64_t>(block.rows) * block.valuesPerRow, block.values.size())
        << "rows=" << block.rows << " valuesPerRow=" << block.valuesPerRow
        << " values=" << block.values.size();
    endAndExpectNothingLeft(std::move(session));
  }
}

}  // namespace
