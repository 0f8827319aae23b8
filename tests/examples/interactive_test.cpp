// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The interactive example in the real VornRemote: the pass-through execution, then requests and
// their replies, with one Send message per request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vorn/module.h>

#include "example_fixture.h"

namespace {

using ::testing::ElementsAre;
using vorn::test::ExampleTest;
using vorn::test::Rows;

class ExampleInteractiveTest : public ExampleTest {
 protected:
  static constexpr uint32_t kWidth = 3;  // sales.csv: region, product, amount

  // The input goes into the host first, so that its data model is there by the time the module is
  // configured.
  void startWithSales() {
    useSampleInput("sales.csv");
    start(VORN_EXAMPLE_INTERACTIVE_PATH);
    ASSERT_EQ(configure(), 0u) << errorDetail();
  }
};

TEST_F(ExampleInteractiveTest, PassesItsInputThroughUnchanged) {
  startWithSales();
  EXPECT_EQ(outputModel(), sample("sales.csv").dataModel());
  // Blocks of 15 values hold five rows, so the 28 rows need at least six blocks before the empty
  // one that ends the run.
  EXPECT_EQ(runToEnd(kWidth, 5 * kWidth), sample("sales.csv").rows());
}

TEST_F(ExampleInteractiveTest, AnswersRequestsAboutTheExecutionAndSendsAMessageForEach) {
  startWithSales();
  // The count and sum replies below describe this finished run, hence the check that all 28 rows
  // came through.
  ASSERT_EQ(runToEnd(kWidth).size(), 28u);
  ASSERT_EQ(session().beginInteraction(kChannelHandle).result, 0u);
  struct Case {
    const char* request;
    uint32_t result;
    const char* reply;
  };
  const Case cases[] = {
      {"count", 0, "28"},
      {"  count \r\n", 0, "28"},
      {"echo hello,  world", 0, "hello,  world"},
      {"echo", 0, ""},
      // 28 rows: one null, one "n/a" and one empty string are skipped.
      {"sum amount", 0, "1206.30 (25 values, 3 skipped)"},
      {"sum region", 0, "0 (0 values, 28 skipped)"},
      {"help", 0, "commands: help | count | echo TEXT | sum COLUMN"},
      {"sum price", 104, "no column 'price' in the input"},
      {"frobnicate now", 104, "unknown command 'frobnicate' (try help)"},
  };
  std::vector<std::string> expectedSends;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(session().request(c.request).result, c.result);
    // Reading the reply succeeds even when the request itself was refused with 104; the reply then
    // carries the same text as the error detail.
    const vorn::BufferResult reply = session().getRequestReply(4096);
    EXPECT_EQ(reply.result, 0u);
    EXPECT_EQ(reply.bytes, c.reply);
    if (c.result != 0) {
      EXPECT_EQ(errorDetail(), c.reply);
    }
    const std::string request(c.request);
    // Cuts out the command word. For "  count \r\n" the start is 2 and the next blank is at 7,
    // which leaves the five letters of count. For "help" no blank is found, and the huge length
    // makes substr run to the end of the text.
    const size_t start = request.find_first_not_of(' ');
    expectedSends.push_back("working on " +
                            request.substr(start, request.find_first_of(" \r\n", start) - start));
  }
  // Refused requests count here too: the module announces its work before it knows whether the
  // command or column exists.
  EXPECT_EQ(host().sends(), expectedSends);
  EXPECT_EQ(session().endInteraction().result, 0u);
}

TEST_F(ExampleInteractiveTest, AnswersWithoutAChannelOutsideAnInteraction) {
  startWithSales();
  EXPECT_EQ(session().request("count").result, 0u);
  EXPECT_EQ(session().getRequestReply(64).bytes, "0") << "no execution has run yet";
  // The one-character reply "0" can still be asked for after it was read; with no room at all the
  // answer gives the size needed, 1.
  const vorn::BufferResult tooSmall = session().getRequestReply(0);
  EXPECT_EQ(tooSmall.result, VORN_RESULT_BUFFER_TOO_SMALL);
  EXPECT_EQ(tooSmall.size, 1u);
  EXPECT_TRUE(host().sends().empty());
}

TEST_F(ExampleInteractiveTest, AFreshExecutionStartsItsFiguresAgain) {
  startWithSales();
  // With one row per fetch, the fetch number is also the number of the input row being read.
  host().rowsPerFetch = 1;
  host().onFetch = [this](uint32_t fetch) {
    // The cancellation is sent from inside the fetch the module is waiting on. The row of that
    // fetch is still delivered, so the run ends with four rows rather than three.
    if (fetch == 4) {
      EXPECT_EQ(session().cancelExecution().result, 0u);
    }
  };
  EXPECT_EQ(runToEnd(kWidth).size(), 4u) << "cancelled during the fourth row";
  host().onFetch = nullptr;
  // The input is not rewound, so 28 - 4 = 24 rows remain, and the new execution must not inherit
  // the cancellation.
  EXPECT_EQ(runToEnd(kWidth).size(), 24u) << "the rest of the input, not cancelled";
  ASSERT_EQ(session().beginInteraction(kChannelHandle).result, 0u);
  EXPECT_EQ(session().request("count").result, 0u);
  // A count carried over from the cancelled run would give 28 here.
  EXPECT_EQ(session().getRequestReply(64).bytes, "24");
  EXPECT_THAT(host().sends(), ElementsAre("working on count"));
}

TEST_F(ExampleInteractiveTest, SumsOnlyStrictDecimalNumbers) {
  const std::vector<vorn::Value> values = {
      "1",          "+2.5",
      ".5",         "5.",  // numbers: 9.0 with one decimal
      "-",          ".",
      "1e3",        " 1",
      "1 ",         "0x10",
      "1,5",        "",                     // not numbers
      std::nullopt, std::string(400, '9'),  // null, and too large for a double
  };
  Rows rows;
  // Each value becomes a row of its own in a single column, so the null is a row too and is
  // counted among the skipped.
  for (const vorn::Value& value : values) rows.push_back({value});
  host().setInput({"v"}, rows);
  start(VORN_EXAMPLE_INTERACTIVE_PATH);
  ASSERT_EQ(configure(), 0u);
  // Values that are no numbers still pass through unchanged; only the sum leaves them out.
  ASSERT_EQ(runToEnd(1), rows);
  EXPECT_EQ(session().request("sum v").result, 0u);
  // 1 + 2.5 + 0.5 + 5 = 9.0 from four values; the other ten of the 14 rows are skipped, among them
  // the 400 digits, which would otherwise spoil the total.
  EXPECT_EQ(session().getRequestReply(256).bytes, "9.0 (4 values, 10 skipped)");
}

}  // namespace
