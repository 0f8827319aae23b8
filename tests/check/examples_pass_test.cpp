// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The example modules pass vorn-check at its default level, with the parameters their READMEs give.

#include <gtest/gtest.h>

#include "check/checker_process.h"

namespace vorn::test {
namespace {

struct Example {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const Example& example, std::ostream* out) { *out << example.name; }

class ExamplePassesTest : public ::testing::TestWithParam<Example> {};

TEST_P(ExamplePassesTest, AtLevelFive) {
  std::vector<std::string> args{"--level", "5"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const CheckerResult result = runChecker(args);
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(result.out.find("FAIL"), std::string::npos);
  EXPECT_EQ(result.exitCode, 0);
  // They reach nothing outside themselves (where the remote can watch them).
  if (result.out.find("did not watch") == std::string::npos) {
    EXPECT_NE(result.out.find("files: none; network: none; processes: none; threads: none; signals: none; "
                              "tracing: none; CPU"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExamplePassesTest,
    ::testing::Values(
        Example{"UpperColumns", {"--param", "columns=name,city", VORN_EXAMPLE_UPPER_COLUMNS_PATH}},
        Example{"Aggregate",
                {"--param", "group=city", "--param", "value=amount", VORN_EXAMPLE_AGGREGATE_PATH}},
        Example{"Interactive", {VORN_EXAMPLE_INTERACTIVE_PATH}},
        Example{"UpperColumnsOnItsSampleData",
                {"--param", "columns=name,city", "--input", VORN_EXAMPLES_DATA_DIR "/people.csv",
                 VORN_EXAMPLE_UPPER_COLUMNS_PATH}}),
    [](const ::testing::TestParamInfo<Example>& info) { return info.param.name; });

}  // namespace
}  // namespace vorn::test
