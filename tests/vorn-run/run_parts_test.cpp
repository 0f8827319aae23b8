// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The smaller parts of vorn-run on their own: pulling the output block by block, the parameters
// and passwords it answers, the progress bar and the reply escapes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir_test.h"
#include "support/environment_variable.h"
#include "support/test_platform.h"
#include "vorn-run/command_line.h"
#include "vorn-run/parameter_set.h"
#include "vorn-run/password_store.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/run_error.h"
#include "vorn-run/text_escape.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

class VornRunFilesTest : public vorn::test::ScratchDirTest {
 protected:
  // Runs the action and returns the text of the RunError it throws, after checking that its code
  // is the input/output one. Other exception types are not caught here and fail the test by
  // themselves.
  template <typename Action>
  std::string inputError(Action action) {
    try {
      action();
    } catch (const vorn::RunError& e) {
      EXPECT_EQ(e.code(), vorn::ExitCode::kInputOutput);
      return e.what();
    }
    // Contains none of the texts the tests search for, so a HasSubstr expectation on it fails when
    // nothing was thrown.
    return "no error";
  }
};

TEST_F(VornRunFilesTest, ParametersFromAFileAreOverriddenByOptionsInFirstSeenOrder) {
  vorn::ParameterSet sut;
  sut.load(
      write("params.xml",
            "<?xml version=\"1.0\"?>\n<Parameters>\n  <Parameter name=\"columns\">name,city</Parameter>\n"
            "  <Parameter name=\"limit\">10</Parameter>\n  <Parameter name=\"empty\"/>\n</Parameters>\n"));
  // Replaces the file's 10 but keeps the parameter's place as second, while "extra" is new and
  // goes to the end. The value is held as plain text: its markup characters are not escaped in
  // entries().
  sut.set("limit", "a < b & \"c\"");
  sut.set("extra", "x");
  // An element without content is a parameter with an empty value, not a missing one.
  EXPECT_TRUE(sut.has("empty"));
  EXPECT_THAT(sut.entries(), ElementsAre(Pair("columns", "name,city"), Pair("limit", "a < b & \"c\""),
                                         Pair("empty", ""), Pair("extra", "x")));
}

TEST_F(VornRunFilesTest, AParametersFileThatIsNotAParametersDocumentIsAnInputError) {
  // In order: an element left open, a wrong root, a wrong child, and a Parameter without its name.
  // The last two share one message, which shows the form expected.
  const std::pair<std::string, const char*> cases[] = {
      {"<Parameters><Parameter name=\"a\">1</Parameters>", "not well-formed"},
      {"<Params/>", "must be <Parameters>"},
      {"<Parameters><Value name=\"a\"/></Parameters>", "<Parameter name="},
      {"<Parameters><Parameter>1</Parameter></Parameters>", "<Parameter name="},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    vorn::ParameterSet sut;
    const std::string path = write("bad.xml", text);
    EXPECT_THAT(inputError([&] { sut.load(path); }), HasSubstr(message));
  }
  vorn::ParameterSet sut;
  EXPECT_THAT(inputError([&] { sut.load(dir_ + "/missing.xml"); }), HasSubstr("cannot read"));
}

TEST_F(VornRunFilesTest, PasswordsComeFromFilesAndVariablesAndNeverAppearInErrors) {
  vorn::PasswordStore sut;
  sut.addFile("lf", write("lf", "s3cret-lf\n"));
  sut.addFile("crlf", write("crlf", "s3cret-crlf\r\n"));
  // Leading spaces belong to the password. Of the two line breaks at the end only the last is
  // dropped, while the "\r\n" above counts as a single break.
  sut.addFile("bare", write("bare", "  s3cret bare\n\n"));
  vorn::test::setEnvironmentVariable("VORN_RUN_TEST_SECRET", "s3cret-env");
  sut.addEnvironment("env", "VORN_RUN_TEST_SECRET");
  // Stops the test here if the lookup gives null, before the next line dereferences it.
  ASSERT_NE(sut.find("lf"), nullptr);
  EXPECT_EQ(*sut.find("lf"), "s3cret-lf");
  EXPECT_EQ(*sut.find("crlf"), "s3cret-crlf");
  EXPECT_EQ(*sut.find("bare"), "  s3cret bare\n");  // one line break only
  EXPECT_EQ(*sut.find("env"), "s3cret-env");
  EXPECT_EQ(sut.find("other"), nullptr);

  // 70 KiB of one letter, so that any stretch of the contents quoted in the error would show up as
  // "SSS".
  const std::string large = write("large", std::string(70 * 1024, 'S'));
  EXPECT_THAT(inputError([&] { sut.addFile("big", large); }), Not(HasSubstr("SSS")));
  EXPECT_THAT(inputError([&] { sut.addFile("gone", dir_ + "/missing"); }), HasSubstr("\"gone\""));
  // Cleared first, so that a value inherited from the environment cannot make the lookup succeed.
  vorn::test::unsetEnvironmentVariable("VORN_RUN_TEST_UNSET");
  EXPECT_THAT(inputError([&] { sut.addEnvironment("db", "VORN_RUN_TEST_UNSET"); }),
              HasSubstr("VORN_RUN_TEST_UNSET"));
}

struct BarCase {
  const char* data;
  size_t width;
  std::string bar;
};

TEST(VornRunProgressDisplayTest, DrawsABarWhenBothCountsAreKnownAndTheTextOtherwise) {
  // The bar takes what the width leaves beside " NNN% data" and the brackets, up to 40 cells.
  const auto bar = [](size_t filled, size_t empty) {
    return "[" + std::string(filled, '#') + std::string(empty, '.') + "]";
  };
  // For "5/10" at width 40, the text beside the bar takes 10 columns and the brackets 2, which
  // leaves 28 cells, half of them filled. At width 12 no cell is left, so the text stands alone.
  // At 200 the cap of 40 applies, and a third of it rounds down to 13. "12/10" stops at 100%, and
  // a total of 0 draws no bar.
  const BarCase cases[] = {
      {"5/10", 40, bar(14, 14) + "  50% 5/10"},
      {"0/3", 30, bar(0, 19) + "   0% 0/3"},
      {"12/10", 30, bar(17, 0) + " 100% 12/10"},
      {"1/3", 200, bar(13, 27) + "  33% 1/3"},
      {"7/?", 40, "7/?"},
      {"?/?", 40, "?/?"},
      {"5/0", 40, "5/0"},
      {"x/10", 40, "x/10"},
      {"reading the input", 40, "reading the input"},
      {"reading the input", 7, "reading"},
      {"5/10", 12, "5/10"},
      {"bell\a", 40, "bell\\x07"},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(vorn::ProgressDisplay::barText(c.data, c.width), c.bar);
  }
}

TEST(VornRunTextEscapeTest, RepliesBecomeOneLineAndTerminalTextLosesItsControlBytes) {
  // The backslash is doubled so that a backslash followed by "n" in a reply cannot be mistaken for
  // an escaped line break.
  EXPECT_EQ(vorn::escapeReply("a\\b\nc\r\td\x01"), "a\\\\b\\nc\\r\\td\\x01");
  // Here the tab stays as it is, while the escape byte and the line break turn into visible hex,
  // so the sequence prints as text instead of acting on the terminal.
  EXPECT_EQ(vorn::escapeForTerminal("ok\ttab \x1b[2J\n"), "ok\ttab \\x1b[2J\\x0a");
}

// A path that begins with "/" is a path on every platform (CLI11 on Windows would read it as an
// option "/name" unless told not to). The files lie under the working directory, whose path
// without its drive begins with "/" on Windows too.
TEST(VornRunCommandLineTest, PathsThatBeginWithASlashAreTheModuleAndTheInputOnEveryPlatform) {
  // The process id keeps test processes running at the same time in one directory from sharing a
  // folder.
  const std::filesystem::path folder =
      std::filesystem::current_path() / ("vorn-slash-test-" + std::to_string(vorn::test::currentProcessId()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "module.so") << "";
  std::ofstream(folder / "in.csv") << "a\n";
  std::string base = folder.generic_string();
  if (base.size() > 1 && base[1] == ':') base.erase(0, 2);  // "C:/x" -> "/x", on the current drive
  std::vector<std::string> words = {"vorn-run", "--input", base + "/in.csv", base + "/module.so"};
  // Holds pointers into the strings of words, which must therefore stay alive and unchanged until
  // parse has returned.
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  const vorn::ParseOutcome parsed = vorn::CommandLine::parse(static_cast<int>(argv.size()), argv.data());
  std::error_code ignored;
  // Removed before the assertion, so that a failed parse leaves no folder behind. The error code
  // keeps a failed removal from throwing.
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(parsed.options.has_value()) << parsed.err;
  EXPECT_EQ(parsed.options->module, base + "/module.so");
  EXPECT_EQ(parsed.options->input, base + "/in.csv");
}

}  // namespace
