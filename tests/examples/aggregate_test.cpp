// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The aggregate example in the real VornRemote: two passes with a Rewind between them, its output
// by bulk fetch and record by record, nulls and non-numeric values, and the failures of a second
// pass that cannot happen or sees other rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vorn/module.h>

#include "example_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using vorn::Value;
using vorn::test::ExampleTest;
using vorn::test::Rows;

class ExampleAggregateTest : public ExampleTest {
 protected:
  static constexpr uint32_t kWidth = 4;  // group, count, sum, share

  // A null argument leaves that parameter unset, which is how the tests reach the "is required"
  // errors. The input and the parameters are in place before the module starts.
  void startWithSales(const char* group = "region", const char* value = "amount") {
    useSampleInput("sales.csv");
    if (group != nullptr) host().setParameter("group", group);
    if (value != nullptr) host().setParameter("value", value);
    start(VORN_EXAMPLE_AGGREGATE_PATH);
  }
};

TEST_F(ExampleAggregateTest, SumsTheSampleByRegionWithEachSharePerGroupFromTheSecondPass) {
  // With 28 rows and a step of 10, each pass reports at 10 and 20; the second also reports its
  // end, 28/28.
  host().setParameter("progress_every", "10");
  startWithSales();
  ASSERT_EQ(configure(), 0u) << errorDetail();
  EXPECT_EQ(outputModel(),
            "<DataModel><Column name=\"group\" type=\"text\"/><Column name=\"count\" type=\"integer\"/>"
            "<Column name=\"sum\" type=\"decimal\"/><Column name=\"share\" type=\"decimal\"/></DataModel>");
  EXPECT_EQ(runToEnd(kWidth), expected("sales_by_region.csv").rows());
  // Two passes over the input need one rewind, between them.
  EXPECT_EQ(host().rewinds(), 1u);
  // The first pass does not know the total yet; the second counts against the first's rows.
  EXPECT_THAT(host().reports(), ElementsAre("10/?", "20/?", "10/28", "20/28", "28/28",
                                            "skipped 3 values of 'amount' that are null or not numbers"));
}

TEST_F(ExampleAggregateTest, DeliversTheSameRowsRecordByRecord) {
  startWithSales();
  ASSERT_EQ(configure(), 0u);
  ASSERT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, 0u);
  Rows rows;
  // Stops at the first result other than OK, so an error would end the loop as well; the
  // comparison of the rows below then catches the shortfall.
  while (session().nextRecord().result == VORN_RESULT_OK) {
    std::vector<Value> row;
    for (uint32_t column = 0; column < kWidth; ++column) {
      const vorn::RecordValueResult value = session().getRecordValue(column);
      EXPECT_EQ(value.result, 0u);
      row.push_back(value.value);
    }
    rows.push_back(row);
  }
  EXPECT_EQ(rows, expected("sales_by_region.csv").rows());
  EXPECT_EQ(session().nextRecord().result, VORN_RESULT_NO_ROW) << "the end stays the end";
  const vorn::RecordValueResult past = session().getRecordValue(0);
  // With no current record the call fails and the value comes back null.
  EXPECT_EQ(past.result, 103u);
  EXPECT_FALSE(past.value.has_value());
  EXPECT_EQ(session().endExecution().result, 0u);
}

TEST_F(ExampleAggregateTest, KeepsANullGroupApartFromAnEmptyOneAndGivesNoShareOfAZeroTotal) {
  host().setInput({"g", "v"},
                  {{std::nullopt, "0"}, {"", "0.0"}, {"a", "x"}, {std::nullopt, "-0"}, {"", std::nullopt}});
  host().setParameter("group", "g");
  host().setParameter("value", "v");
  start(VORN_EXAMPLE_AGGREGATE_PATH);
  ASSERT_EQ(configure(), 0u);
  // The null group counts "0" and "-0", giving 2. The empty group counts "0.0" but not its null,
  // giving 1. Group a has only "x", giving 0, yet still gets a row. The total is 0, so each share
  // is null. The skipped values are "x" and the one null, hence 2 in the report.
  const Rows want = {
      {std::nullopt, "2", "0.0", std::nullopt},
      {"", "1", "0.0", std::nullopt},
      {"a", "0", "0.0", std::nullopt},
  };
  EXPECT_EQ(runToEnd(kWidth), want);
  EXPECT_THAT(host().reports(), Contains("skipped 2 values of 'v' that are null or not numbers"));
}

TEST_F(ExampleAggregateTest, FailsWhenTheSecondPassCannotRewindOrSeesOtherRows) {
  // One row fewer than the sample: the first pass counts 28 rows and the second 27, the two
  // numbers in the expected detail.
  Rows shorter = sample("sales.csv").rows();
  shorter.pop_back();
  // rewindResult is what the host answers to Rewind, while result is what beginExecution must then
  // return. Both passes run inside that call, so failures of the second pass surface there and not
  // at the first fetch.
  struct Case {
    const char* name;
    uint32_t rewindResult;
    bool changeRows;
    uint32_t result;
    const char* detail;
  };
  const Case cases[] = {
      {"rewind refused", VORN_RESULT_NOT_PROVIDED, false, 101,
       "Rewind failed with result 24; the second pass needs the input again"},
      {"input changed", 0, true, 105, "the input changed between the two passes (28 rows, then 27)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh host and ends with its own TearDown(), so nothing carries over. The
    // test framework calls TearDown() once more after the loop, so it has to bear a repeated call.
    resetHost();
    startWithSales();
    host().rewindResult = c.rewindResult;
    if (c.changeRows) host().rowsAfterRewind = shorter;
    ASSERT_EQ(configure(), 0u);
    EXPECT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, c.result);
    EXPECT_EQ(errorDetail(), c.detail);
    EXPECT_EQ(session().bulkFetch(2000).rows, 0u) << "a failed execution has no output";
    TearDown();
  }
}

TEST_F(ExampleAggregateTest, RefusesBadParametersWithAnErrorDetail) {
  struct Case {
    const char* group;
    const char* value;
    const char* detail;
  };
  // The first two cases leave a parameter out, the last two name a column that the input lacks.
  // Starting succeeds in all four; the refusal comes from configure().
  const Case cases[] = {
      {nullptr, "amount", "parameter 'group' is required"},
      {"region", nullptr, "parameter 'value' is required"},
      {"country", "amount", "column 'country' does not exist in the input"},
      {"region", "price", "column 'price' does not exist in the input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    resetHost();
    startWithSales(c.group, c.value);
    EXPECT_EQ(configure(), 100u);
    EXPECT_EQ(errorDetail(), c.detail);
    EXPECT_EQ(session().getDataModel(0, 4096).result, 103u) << "no output model without a configuration";
    TearDown();
  }
}

TEST_F(ExampleAggregateTest, ACancellationDuringAPassEndsTheExecutionWithoutOutput) {
  startWithSales();
  // One row per fetch keeps the first pass going for many fetches, so the third one falls well
  // inside it.
  host().rowsPerFetch = 1;
  host().onFetch = [this](uint32_t fetch) {
    if (fetch == 3) {
      // Runs while beginExecution() is still waiting for this fetch, so the cancellation arrives
      // in the middle of the pass.
      EXPECT_EQ(session().cancelExecution().result, 0u);
    }
  };
  ASSERT_EQ(configure(), 0u);
  // A cancelled execution still reports success; only the missing output and the "cancelled"
  // report tell it from a full run.
  EXPECT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, 0u);
  // No fetch follows the one that cancelled.
  EXPECT_EQ(host().fetches(), 3u);
  EXPECT_EQ(host().rewinds(), 0u) << "the second pass never starts";
  EXPECT_THAT(host().reports(), ElementsAre("cancelled"));
  EXPECT_EQ(session().bulkFetch(2000).rows, 0u);
  EXPECT_EQ(session().endExecution().result, 0u);
}

}  // namespace
