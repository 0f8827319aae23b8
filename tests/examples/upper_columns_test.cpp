// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The upper_columns example in the real VornRemote: its output for the sample data, lazy reading
// in blocks of any size, progress, bad parameters, cancellation and calls out of order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <vorn/module.h>

#include "example_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vorn::test::ExampleTest;
using vorn::test::Rows;

class ExampleUpperColumnsTest : public ExampleTest {
 protected:
  static constexpr uint32_t kWidth = 4;  // people.csv: id, name, city, note

  void startWithSample(const std::string& columns) {
    useSampleInput("people.csv");
    host().setParameter("columns", columns);
    start(VORN_EXAMPLE_UPPER_COLUMNS_PATH);
  }
};

TEST_F(ExampleUpperColumnsTest, UpperCasesTheSelectedColumnsAndKeepsNullsEmptyStringsAndOtherBytes) {
  startWithSample("name, city");
  ASSERT_EQ(configure(), 0u) << errorDetail();
  EXPECT_EQ(outputModel(), sample("people.csv").dataModel()) << "the output has the input's columns";
  // The expected file holds null names, empty names, quoted commas and non-ASCII letters (unchanged).
  EXPECT_EQ(runToEnd(kWidth), expected("people_upper_name_city.csv").rows());
}

TEST_F(ExampleUpperColumnsTest, GivesTheSameOutputWhateverTheBlockSize) {
  const Rows want = expected("people_upper_name_city.csv").rows();
  constexpr uint32_t kCounts[] = {kWidth, kWidth + 1, 3 * kWidth, 29 * kWidth, 30 * kWidth, 2000};
  for (const uint32_t count : kCounts) {
    SCOPED_TRACE(count);
    resetHost();
    startWithSample("name,city");
    ASSERT_EQ(configure(), 0u) << errorDetail();
    EXPECT_EQ(runToEnd(kWidth, count), want);
    TearDown();
  }
}

TEST_F(ExampleUpperColumnsTest, ReadsOnlyAsManyInputRowsAsTheBlockHolds) {
  startWithSample("name");
  host().rowsPerFetch = 1;  // each input row costs the iterator one fetch, so fetches count rows read
  ASSERT_EQ(configure(), 0u);
  ASSERT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, 0u);
  const vorn::BulkFetchResult first = session().bulkFetch(3 * kWidth);
  EXPECT_EQ(first.rows, 3u);
  EXPECT_EQ(host().fetches(), 3u);
  const vorn::BulkFetchResult second = session().bulkFetch(2 * kWidth);
  EXPECT_EQ(second.rows, 2u);
  EXPECT_EQ(host().fetches(), 5u);
  EXPECT_EQ(second.values[0], vorn::Value("4"));
  EXPECT_EQ(second.values[1], vorn::Value("EDSGER DIJKSTRA"));
  EXPECT_EQ(session().endExecution().result, 0u);
}

TEST_F(ExampleUpperColumnsTest, ReportsProgressEveryNRowsAndOnceAtTheEnd) {
  struct Case {
    const char* every;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"7", {"7/?", "14/?", "21/?", "28/?", "30/?"}},
      {"10", {"10/?", "20/?", "30/?"}},  // the last report is already the end
      {"100", {"30/?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.every);
    resetHost();
    host().setParameter("progress_every", c.every);
    startWithSample("city");
    ASSERT_EQ(configure(), 0u) << errorDetail();
    EXPECT_EQ(runToEnd(kWidth, 8 * kWidth).size(), 30u);
    EXPECT_EQ(host().reports(), c.reports);
    TearDown();
  }
}

// By default progress goes by time, not by rows: the host takes 300 ms over its second block of five
// rows, and only the first row after that pause is due before the end. A bound longer than the
// run leaves the end's report alone.
TEST_F(ExampleUpperColumnsTest, ReportsProgressByTimeUnlessRowsAreGiven) {
  struct Case {
    const char* what;
    const char* milliseconds;  // null: the default
    bool pauseDue;
  };
  const Case cases[] = {
      {"the default interval", nullptr, true},
      {"an interval of 250 ms", "250", true},
      {"an interval longer than the run", "3600000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetHost();
    if (c.milliseconds != nullptr) host().setParameter("progress_ms", c.milliseconds);
    host().rowsPerFetch = 5;
    host().onFetch = [](uint32_t fetch) {
      if (fetch == 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    startWithSample("city");
    ASSERT_EQ(configure(), 0u) << errorDetail();
    EXPECT_EQ(runToEnd(kWidth, 8 * kWidth).size(), 30u);
    const std::vector<std::string> reports = host().reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "30/?");
    if (c.pauseDue) {
      // A slow machine may add a report after a stall of its own, never the ones of every ten rows.
      EXPECT_THAT(reports, Contains("6/?"));
      EXPECT_THAT(reports, Not(Contains("10/?")));
    } else {
      EXPECT_THAT(reports, ElementsAre("30/?"));
    }
    TearDown();
  }
}

TEST_F(ExampleUpperColumnsTest, RefusesBadParametersWithAnErrorDetail) {
  struct Case {
    const char* parameters;  // the whole GetParameters answer
    uint32_t result;
    const char* detail;
  };
  const Case cases[] = {
      {"<Parameters/>", 100, "parameter 'columns' is required"},
      {"<Parameters><Parameter name=\"columns\">name,salary</Parameter></Parameters>", 100,
       "column 'salary' does not exist in the input"},
      {"<Parameters><Parameter name=\"columns\">name,,city</Parameter></Parameters>", 100,
       "parameter 'columns' holds an empty column name"},
      {"<Parameters><Parameter name=\"columns\">name</Parameter>"
       "<Parameter name=\"progress_every\">0</Parameter></Parameters>",
       100, "parameter 'progress_every' must be a positive count"},
      {"<Parameters><Parameter name=\"columns\">name</Parameter>"
       "<Parameter name=\"progress_ms\">soon</Parameter></Parameters>",
       100, "parameter 'progress_ms' must be a positive count"},
      {"columns=name", 101, "the parameters are not a <Parameters> document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    resetHost();
    useSampleInput("people.csv");
    host().setParametersText(c.parameters);
    start(VORN_EXAMPLE_UPPER_COLUMNS_PATH);
    EXPECT_EQ(configure(), c.result);
    EXPECT_EQ(errorDetail(), c.detail);
    EXPECT_NE(session().beginExecution(kIteratorHandle, kProgressHandle).result, 0u)
        << "an execution needs a successful configure";
    TearDown();
  }
}

TEST_F(ExampleUpperColumnsTest, StopsAtACancellationAndThenAnswersNoRows) {
  startWithSample("name");
  host().rowsPerFetch = 1;
  // The cancellation arrives on the remote's second thread while the module waits in Next for
  // the sixth row: that row is still delivered, no row after it.
  host().onFetch = [this](uint32_t fetch) {
    if (fetch == 6) {
      EXPECT_EQ(session().cancelExecution().result, 0u);
    }
  };
  ASSERT_EQ(configure(), 0u);
  ASSERT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, 0u);
  const vorn::BulkFetchResult block = session().bulkFetch(2000);
  EXPECT_EQ(block.result, 0u);
  EXPECT_EQ(block.rows, 6u);
  const vorn::BulkFetchResult after = session().bulkFetch(2000);
  EXPECT_EQ(after.result, 0u);
  EXPECT_EQ(after.rows, 0u);
  EXPECT_EQ(host().fetches(), 6u) << "no input is read after the cancellation";
  EXPECT_THAT(host().reports(), ElementsAre("6/?"));
  EXPECT_EQ(session().endExecution().result, 0u);

  // A new execution after endExecution is not cancelled.
  host().onFetch = nullptr;
  host().rowsPerFetch = 0;
  EXPECT_EQ(runToEnd(kWidth).size(), 24u) << "the rest of the input";
}

TEST_F(ExampleUpperColumnsTest, AnswersCallsOutOfOrderAndTooSmallBlocksWithADetail) {
  startWithSample("name");
  EXPECT_EQ(session().getDataModel(0, 4096).result, 103u);
  EXPECT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, 103u);
  ASSERT_EQ(configure(), 0u);
  EXPECT_EQ(session().getDataModel(1, 4096).result, VORN_RESULT_NOT_PROVIDED);
  const vorn::BulkFetchResult outside = session().bulkFetch(2000);
  EXPECT_EQ(outside.result, 103u);
  EXPECT_EQ(errorDetail(), "bulkFetch outside an execution");

  ASSERT_EQ(session().beginExecution(kIteratorHandle, kProgressHandle).result, 0u);
  const vorn::BulkFetchResult tooSmall = session().bulkFetch(kWidth - 1);
  EXPECT_EQ(tooSmall.result, VORN_RESULT_ONE_ROW_PER_FETCH);
  EXPECT_EQ(tooSmall.valuesPerRow, kWidth);
  EXPECT_EQ(tooSmall.rows, 0u);
  EXPECT_THAT(errorDetail(), HasSubstr("cannot hold one row of 4 values"));
  EXPECT_EQ(session().bulkFetch(kWidth).rows, 1u) << "a block of one row then works";
  EXPECT_EQ(session().endExecution().result, 0u);
}

}  // namespace
