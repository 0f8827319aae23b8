// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Records in both directions against the real program and module: the host reading the
// component's output (next record, one value, bulk fetch with its bound) and the module reading its
// input through the iterator, fed by the host's answers to "BulkFetch" across block boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/wire_constants.h"
#include "remote_fixture.h"
#include "vorn/module.h"

namespace {

using vorn::test::Bytes;
using vorn::test::InputTable;
using vorn::test::RemoteFixture;
using vorn::test::Wire;

class RecordCallsTest : public RemoteFixture {
 protected:
  Bytes bulkFetch(uint32_t count, uint32_t valuesPerRow = 0, uint32_t rows = 0) {
    Remote::RemoteCall& call = request("vorn_component_bulkFetch");
    call.writeUint(count);
    call.writeUint(valuesPerRow);
    call.writeUint(rows);
    call.writeInt(0);
    return callMain();
  }
  Bytes recordValue(uint32_t column) {
    request("vorn_component_getRecordValue").writeUint(column);
    mainCall().writeInt(0);
    return callMain();
  }
  // The values "i<row>.<column>" that the host's input holds, rows joined by ";".
  static std::string inputValues(uint32_t rows, uint32_t columns) {
    std::string text;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        text += (r == 0 && c == 0) ? "" : (c == 0 ? ";" : ",");
        text += "i" + std::to_string(r) + "." + std::to_string(c);
      }
    }
    return text;
  }
};

TEST_F(RecordCallsTest, StepsThroughRecordsAndCopiesEachValueOrNull) {
  startComponent("rows 1 cols 3 null 2");
  request("vorn_component_nextRecord").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(0).bytes());

  EXPECT_EQ(recordValue(0), Wire().reply(0).u32(0).value("r0c0").i32(0).bytes());
  EXPECT_EQ(recordValue(2), Wire().reply(0).u32(2).null().i32(0).bytes());
  // Out of range the module fails (6) and writes a null pointer: a null value.
  EXPECT_EQ(recordValue(5), Wire().reply(6).u32(5).null().i32(0).bytes());

  request("vorn_component_nextRecord").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(VORN_RESULT_NO_ROW).i32(0).bytes());
}

TEST_F(RecordCallsTest, FetchesABlockWithANullEntryRowByRow) {
  startComponent("rows 2 cols 3 null 4");
  Wire expected;
  expected.reply(0).u32(6).u32(6);
  expected.value("r0c0").value("r0c1").value("r0c2").value("r1c0").null().value("r1c2");
  EXPECT_EQ(bulkFetch(6), expected.u32(3).u32(2).i32(0).bytes());
}

TEST_F(RecordCallsTest, SendsAnEmptyBlockWhenTheModuleHasNoRows) {
  startComponent("rows 0 cols 3");
  EXPECT_EQ(bulkFetch(6), Wire().reply(0).u32(6).u32(0).u32(3).u32(0).i32(0).bytes());
  // A count smaller than one row fits no row either.
  runScript("rows 4 cols 3");
  EXPECT_EQ(bulkFetch(2), Wire().reply(0).u32(2).u32(0).u32(3).u32(0).i32(0).bytes());
}

// The module claims more values than the arrays hold: only count entries are copied and freed, and
// the two counts go back as the module left them.
TEST_F(RecordCallsTest, SendsNoMoreEntriesThanTheCountWhenTheModuleOverreports) {
  startComponent("rows 2 cols 3 overreport 5");
  Wire expected;
  expected.reply(0).u32(6).u32(6);
  for (const char* value : {"r0c0", "r0c1", "r0c2", "r1c0", "r1c1", "r1c2"}) expected.value(value);
  EXPECT_EQ(bulkFetch(6), expected.u32(3).u32(7).i32(0).bytes());
}

// Entries that the module reports but never filled travel as null, not as whatever the arrays held.
TEST_F(RecordCallsTest, SendsReportedButUnfilledEntriesAsNull) {
  startComponent("rows 1 cols 2 overreport 2");
  Wire expected;
  expected.reply(0).u32(10).u32(6);
  expected.value("r0c0").value("r0c1").null().null().null().null();
  EXPECT_EQ(bulkFetch(10), expected.u32(2).u32(3).i32(0).bytes());
}

// A count too large for one fetch is served as the largest one: the module delivers what it has,
// the reply echoes the count it was given, and the program lives on.
TEST_F(RecordCallsTest, ServesACountBeyondTheBoundAsTheLargestFetch) {
  startComponent("rows 2 cols 3");
  for (const uint32_t count :
       {Remote::kMaxBulkFetchCount, Remote::kMaxBulkFetchCount + 1, 1u << 30, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    Wire expected;
    expected.reply(0).u32(std::min(count, Remote::kMaxBulkFetchCount)).u32(6);
    for (const char* value : {"r0c0", "r0c1", "r0c2", "r1c0", "r1c1", "r1c2"}) expected.value(value);
    EXPECT_EQ(bulkFetch(count), expected.u32(3).u32(2).i32(0).bytes());
    runScript("rows 2 cols 3");
  }
}

TEST_F(RecordCallsTest, FeedsTheIteratorAcrossBlockBoundaries) {
  struct Case {
    uint32_t values;
    std::vector<uint32_t> fetches;
  };
  const Case cases[] = {
      {0, {2000}}, {1, {2000, 2000}}, {1999, {2000, 2000}}, {2000, {2000, 2000}}, {2001, {2000, 2000, 2000}},
  };
  startComponent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    const size_t logged = services().fetchCapacities().size();
    services().setInput(InputTable{c.values, 1, 0});
    beginExecution();

    const std::string reply = runScript("ReadAll 1");

    EXPECT_EQ(reply, "ReadAll values=" + inputValues(c.values, 1) + " rows=" + std::to_string(c.values) +
                         " status=0");
    const std::vector<uint32_t> all = services().fetchCapacities();
    EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(logged), all.end()), c.fetches);
  }
}

TEST_F(RecordCallsTest, AsksForOneRowPerFetchForTheRestOfTheProcessAfterResultThirteen) {
  startComponent();
  services().setInput(InputTable{5, 3, VORN_RESULT_ONE_ROW_PER_FETCH});
  beginExecution();
  EXPECT_EQ(runScript("ReadAll 3"), "ReadAll values=" + inputValues(5, 3) + " rows=5 status=0");
  EXPECT_EQ(services().fetchCapacities(), (std::vector<uint32_t>{2000, 3, 3, 3, 3, 3, 3}));

  services().setInput(InputTable{1, 3, 0});
  beginExecution();
  EXPECT_EQ(runScript("ReadAll 3"), "ReadAll values=" + inputValues(1, 3) + " rows=1 status=0");
  EXPECT_EQ(services().fetchCapacities().size(), 9u);
  EXPECT_EQ(services().fetchCapacities().back(), 3u);
}

TEST_F(RecordCallsTest, StartsEveryExecutionWithAFreshFetch) {
  startComponent();
  services().setInput(InputTable{10, 1, 0});
  beginExecution();
  EXPECT_EQ(runScript("Next\nNext\nGetValue 0"),
            "Next result=0 status=0\nNext result=0 status=0\nGetValue result=0 null=0 length=4 data=i1.0");
  ASSERT_EQ(services().fetchCapacities().size(), 1u);

  // Eight rows of the old block are left; the new execution must not serve them.
  services().setInput(InputTable{10, 1, 0});
  beginExecution();
  EXPECT_EQ(runScript("Next\nGetValue 0"),
            "Next result=0 status=0\nGetValue result=0 null=0 length=4 data=i0.0");
  EXPECT_EQ(services().fetchCapacities().size(), 2u);
}

TEST_F(RecordCallsTest, LetsTheModuleBulkFetchItsInputThroughTheIterator) {
  startComponent();
  services().setInput(InputTable{3, 4, 0});
  beginExecution();
  std::string values;
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c)
      values += std::string(values.empty() ? "" : ",") + "i" + std::to_string(r) + "." + std::to_string(c);
  }
  EXPECT_EQ(runScript("BulkFetch 12 4 3"),
            "BulkFetch result=0 status=0 valuesPerRow=4 rows=3 guard=ok values=" + values);
}

}  // namespace
