// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run on the example modules and their sample data: a transformation that keeps
// nulls apart from empty strings through CSV and JSON lines, a module that rewinds its input, a
// failure, a missing parameter and an interaction.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::MatchesPattern;
using vorn::test::readFile;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

// A people.csv is read both from this folder and from kData, so the constant a test uses decides
// which file it gets.
const std::string kExamples = VORN_EXAMPLES_DATA_DIR;

// The exact text of both output formats is pinned here, so a change to people.csv in kData, to
// quoting or to field order must be matched in the expected strings.
TEST_F(VornRunTest, AnExampleTransformsTheInputAndKeepsNullsApartFromEmptyStrings) {
  const std::string input = readFile(kData + "/people.csv");
  // In CSV a bare field is null and a quoted empty one is an empty string: row 1 has nothing
  // between the commas after ANN, row 2 has "" as its name. Quotes inside a value are doubled, as
  // in row 3's city.
  const std::string expected =
      "id,name,city,note\n1,ANN,,null city\n2,\"\",OSLO,empty name\n3,\"SMITH, JR.\",\"SAY "
      "\"\"HI\"\"\",\"\"\n";
  const ToolResult csv = ToolProcess::run(
      {"--param", "columns=name,city", "--input", kData + "/people.csv", VORN_EXAMPLE_UPPER_COLUMNS_PATH});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(csv.out, expected);
  // This run leaves out --quiet, so the progress line appears on standard error while standard
  // output still holds the records alone.
  EXPECT_THAT(csv.err, HasSubstr("progress: 3/?\n"));
  // Its own output fed back through standard input comes out unchanged: nothing was lost on the way.
  const ToolResult again =
      ToolProcess::run({"--param", "columns=name", "--quiet", VORN_EXAMPLE_UPPER_COLUMNS_PATH}, csv.out);
  // Equality can hold because upper-casing is idempotent: ANN stays ANN, and the cities are
  // already in capitals. Any difference would come from reading or writing the CSV.
  EXPECT_EQ(again.out, expected);

  // Only name is listed this time, so the city keeps its case: "Oslo" here against "OSLO" in the
  // CSV above. The original input goes in through standard input.
  const ToolResult jsonl = ToolProcess::run({"--param", "columns=name", "--format", "jsonl", "--batch", "3",
                                             "--quiet", VORN_EXAMPLE_UPPER_COLUMNS_PATH},
                                            input);
  EXPECT_EQ(jsonl.exitCode, 0) << jsonl.err;
  // The same distinction in JSON: row 1's city is null, while row 2's name is "".
  EXPECT_EQ(jsonl.out,
            "{\"id\":\"1\",\"name\":\"ANN\",\"city\":null,\"note\":\"null city\"}\n"
            "{\"id\":\"2\",\"name\":\"\",\"city\":\"Oslo\",\"note\":\"empty name\"}\n"
            "{\"id\":\"3\",\"name\":\"SMITH, JR.\",\"city\":\"say \\\"hi\\\"\",\"note\":\"\"}\n");
}

// The two runs are compared with each other; of the content itself only the header line is pinned.
TEST_F(VornRunTest, AnExampleThatRewindsItsInputGetsTheSameFromAFileAndFromStandardInput) {
  const std::vector<std::string> args = {"--param",      "group=region", "--param",
                                         "value=amount", "--quiet",      VORN_EXAMPLE_AGGREGATE_PATH};
  std::vector<std::string> fromFile = args;
  // Only the copy gains --input, so args still describes a run that reads standard input.
  // Inserting at the front keeps the module path last.
  fromFile.insert(fromFile.begin(), {"--input", kExamples + "/sales.csv"});
  const ToolResult file = ToolProcess::run(fromFile);
  EXPECT_EQ(file.exitCode, 0) << file.err;
  EXPECT_THAT(file.out, StartsWith("group,count,sum,share\n"));
  const ToolResult stdinRun = ToolProcess::run(args, readFile(kExamples + "/sales.csv"));
  EXPECT_EQ(stdinRun.exitCode, 0) << stdinRun.err;
  EXPECT_EQ(stdinRun.out, file.out);
}

TEST_F(VornRunTest, AnExampleFailureAMissingRequiredParameterAndAnExampleInteraction) {
  // No --param at all: the run ends with code 2, and the message names the missing parameter.
  const ToolResult required =
      ToolProcess::run({"--input", kExamples + "/people.csv", VORN_EXAMPLE_UPPER_COLUMNS_PATH});
  EXPECT_EQ(required.exitCode, 2);
  EXPECT_EQ(lastLine(required.err),
            "vorn-run: the module needs the parameter \"columns\" (--param columns=VALUE or --params FILE)");

  // Here the parameter is present but the module's configure call rejects its value, which gives
  // code 3 instead of 2. Only the start of the line is checked, leaving the module's own wording
  // free.
  const ToolResult missing = ToolProcess::run(
      {"--param", "columns=salary", "--input", kExamples + "/people.csv", VORN_EXAMPLE_UPPER_COLUMNS_PATH});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_THAT(lastLine(missing.err), StartsWith("vorn-run: vorn_component_configure answered 100: "));

  // Replies close standard output in the order of the --request options, whereas the module's
  // message goes to standard error and appears despite --quiet.
  const ToolResult talk =
      ToolProcess::run({"--input", kExamples + "/sales.csv", "--request", "count", "--request",
                        "echo two words", "--quiet", VORN_EXAMPLE_INTERACTIVE_PATH});
  EXPECT_EQ(talk.exitCode, 0) << talk.err;
  EXPECT_THAT(talk.out, EndsWith("\nreply: 28\nreply: two words\n"));
  EXPECT_THAT(talk.err, HasSubstr("message: working on count\n"));
}

// Each example's session, recorded by vorn-run, replays identical from the recording alone.
TEST_F(VornRunTest, TheExamplesRecordingsReplayIdentical) {
  // The name becomes the recording's file name and labels failures; args ends with the module
  // path, so further options have to go in front.
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"upper_columns",
       {"--input", kExamples + "/people.csv", "--param", "columns=name,city",
        VORN_EXAMPLE_UPPER_COLUMNS_PATH}},
      {"aggregate",
       {"--input", kExamples + "/sales.csv", "--param", "group=region", "--param", "value=amount",
        VORN_EXAMPLE_AGGREGATE_PATH}},
      {"interactive",
       {"--input", kExamples + "/sales.csv", "--request", "count", "--request", "echo two words",
        VORN_EXAMPLE_INTERACTIVE_PATH}},
  };
  for (const Case& c : cases) {
    const std::string recording = scratch(c.name + ".pcap");
    std::vector<std::string> args = {"--record", recording, "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult run = ToolProcess::run(args);
    // A failed run ends the whole test here, so no replay is attempted on its recording and the
    // remaining cases are not run.
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    ToolLaunch launch;
    launch.program = VORN_REPLAY_PATH;
    launch.textOutput = true;
    // The replay is given no input file, parameter, request or module path, just the recording.
    const ToolResult replayed = ToolProcess::run({recording}, "", launch);
    EXPECT_EQ(replayed.exitCode, 0) << c.name << ": " << replayed.out << replayed.err;
    // The pattern must match the entire output, so an extra line fails the test, while the number
    // of calls may differ between examples.
    EXPECT_THAT(replayed.out, MatchesPattern("replayed [0-9]+ calls, identical\n")) << c.name;
    EXPECT_EQ(replayed.err, "") << c.name;
  }
}

}  // namespace
