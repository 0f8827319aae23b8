// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run as users of command-line tools expect it: one style for every error line, the
// output options, CSV faults named by file and line, an input that changes while it is read, and
// VornRemote's own answers to --help and --version. (Write failures: vorn_run_posix_test.cpp.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::lineCount;
using vorn::test::readFile;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

// Runs the built vorn-run, and in one test VornRemote, as a child process and compares exit code,
// output and error text, often to the byte. Most tests are tables: each case adds its arguments to
// a common command line and names the result it expects. Input and output files live in the
// fixture's scratch folder. The test of a changing input is the exception to running in one go: it
// holds the remote back with a named pipe, alters the file in between and then lets the run
// finish.
const std::string kPeople = kData + "/people.csv";

// Counts the places where `what` starts, overlapping ones included, because each search resumes
// one character further on. `what` must not be empty.
size_t count(const std::string& text, const std::string& what) {
  size_t found = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

// `line` is the message without the "vorn-run: " prefix and the closing hint, which the test adds
// to each case.
struct UsageCase {
  std::vector<std::string> args;
  std::string line;
};

TEST_F(VornRunTest, EveryUsageErrorIsOneLineInOneStyleAndAMissingFileNamesTheSystemsReason) {
  const std::string see = " (see vorn-run --help)";
  const UsageCase cases[] = {
      {{}, "MODULE is required"},
      {{"--bogus", kModule}, "unknown option --bogus"},
      {{kModule, "extra"}, "unexpected argument extra"},
      {{kModule, "--input"}, "--input needs a value"},
      {{"--format", "xml", kModule}, "--format: expected csv or jsonl, got \"xml\""},
      {{"--batch", "abc", kModule}, "--batch: expected a whole number from 1 to 1048576, got \"abc\""},
      {{"--limit", "-1", kModule},
       "--limit: expected a whole number from 0 to 9223372036854775807, got \"-1\""},
      {{"--deadline", "soon", kModule}, "--deadline: expected seconds from 0 to 31536000, got \"soon\""},
      {{"--delimiter", "\"", kModule},
       "--delimiter: expected one character other than a quote or a line break (or \"tab\"), got \"\"\""},
      {{"--param", "novalue", kModule}, "--param: expected NAME=VALUE, got \"novalue\""},
      {{"/no/such/module.so"}, "MODULE \"/no/such/module.so\": No such file or directory"},
      {{"--remote", "/no/such/VornRemote", kModule},
       "--remote \"/no/such/VornRemote\": No such file or directory"},
      {{"--remote", kData, kModule}, "--remote \"" + kData + "\" is a directory"},
      {{"--param", "a=1", "--param", "b=2", "--param", "a=3", kModule}, "--param a is given twice"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolResult result = ToolProcess::run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "vorn-run: " + c.line + see + "\n");
    EXPECT_EQ(result.out, "");
  }
  // Found after parsing, in the same style.
  const ToolResult same = ToolProcess::run({"--input", kPeople, "--output", kPeople, kModule});
  EXPECT_EQ(same.exitCode, 2);
  EXPECT_EQ(same.err, "vorn-run: --output names the input file \"" + kPeople + "\"\n");
  EXPECT_EQ(readFile(kPeople).substr(0, 3), "id,");
}

TEST_F(VornRunTest, VersionFlagsPrintOneLine) {
  for (const char* flag : {"-V", "--version"}) {
    SCOPED_TRACE(flag);
    const ToolResult result = ToolProcess::run({flag});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("vorn-run ") + VORN_PROJECT_VERSION + "\n");
  }
}

TEST_F(VornRunTest, TheManualPageHasEveryOptionOfTheHelpAndTheExitCodes) {
  const ToolResult help = ToolProcess::run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::string page = readFile(VORN_RUN_MAN_PAGE);
  ASSERT_THAT(page, StartsWith(".TH VORN-RUN 1 "));
  for (const char* section : {"\n.SH NAME\n", "\n.SH SYNOPSIS\n", "\n.SH OPTIONS\n", "\n.SH EXIT STATUS\n"}) {
    EXPECT_THAT(page, HasSubstr(section));
  }
  // Every option the help names, as roff writes it ("-" as "\-").
  size_t options = 0;
  // Walks through each "--" in the help text. The next search starts two characters later, inside
  // the option just found, which is harmless as long as its name has no double hyphen.
  for (size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
    // An option name ends at the first character that is neither a lower-case letter nor a hyphen,
    // so in "--input FILE" it ends at the space.
    const size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    const std::string option = help.out.substr(at, end - at);
    // A bare "--" has two characters and names no option.
    if (option.size() < 3) continue;
    ++options;
    std::string roff;
    // For example, "--batch" becomes "\-\-batch", which is how the page must spell it.
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_THAT(page, HasSubstr(roff)) << option;
  }
  // Guards the loop itself: if the help changed its form and no options were found, the checks
  // above would pass without comparing anything.
  EXPECT_GE(options, 20u);
  EXPECT_THAT(page, HasSubstr("8  input or output error"));
}

TEST_F(VornRunTest, VornRemoteAnswersHelpAndVersionAndIsSilentOnEveryOtherCommandLine) {
  ToolLaunch remote;
  remote.program = VORN_REMOTE_PATH;
  remote.textOutput = true;
  const ToolResult version = ToolProcess::run({"--version"}, "", remote);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("VornRemote ") + VORN_PROJECT_VERSION + "\n");
  const ToolResult help = ToolProcess::run({"--help"}, "", remote);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("usage: VornRemote BASENAME"));
  EXPECT_EQ(lineCount(help.out), 1u);
  // As a host starts it, with objects that do not exist: the program ends at once and says nothing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"vorn-0123456789abcdef0123456789abcdef"}, {"--help", "--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolResult quiet = ToolProcess::run(args, "", remote);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
  }
}

TEST_F(VornRunTest, OutputGoesToTheOutputFileWithTheDelimiterGiven) {
  const std::string tsv = write("people.tsv", "id\tname\n1\tAnn, Lee\n2\t\"x\ty\"\n");
  const std::string out = scratch("out.tsv");
  const ToolResult result =
      ToolProcess::run({"--input", tsv, "--delimiter", "tab", "--output", out, "--component",
                        "rows 2 cols 2\nset text getDataModel <DataModel><Column "
                        "name=\"a,b\"/><Column name=\"q&quot;x\"/></DataModel>",
                        "--request", "ReadAll 2", "--quiet", kModule});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // The comma is text in TSV. The module read the TSV input field by field.
  EXPECT_EQ(readFile(out),
            "a,b\t\"q\"\"x\"\nr0c0\tr0c1\nr1c0\tr1c1\n"
            "reply: ReadAll values=1,Ann\\\\x2c Lee;2,x\\\\x09y rows=2 status=0\n");
}

TEST_F(VornRunTest, LimitTakesThatManyRecordsAndFetchesNoMore) {
  struct LimitCase {
    const char* what;
    std::vector<std::string> more;
    std::string out;
  };
  const std::string model = vorn::test::outputModel(2);
  const LimitCase cases[] = {
      {"in blocks", {"--limit", "3", "--batch", "4"}, "a,b\nr0c0,r0c1\nr1c0,r1c1\nr2c0,r2c1\n"},
      {"none", {"--limit", "0"}, "a,b\n"},
      {"row by row",
       {"--limit", "2", "--entry", "vorn_test_entry_row_by_row"},
       "a,b\nr0c0,r0c1\nr1c0,r1c1\n"},
      {"above the output", {"--limit", "99"}, "a,b\nr0c0,r0c1\nr1c0,r1c1\nr2c0,r2c1\nr3c0,r3c1\nr4c0,r4c1\n"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--input", kPeople,     "--component", "rows 5 cols 2\n" + model,
                                     "--trace", "--request", "cancelled",   kModule};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const ToolResult result = ToolProcess::run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The execution ends as at the end of the output, and the interaction still follows.
    EXPECT_EQ(result.out, c.out + "reply: cancelled=0\n");
    EXPECT_THAT(result.err, HasSubstr("call: vorn_component_endExecution -> 0\n"));
  }
  // A limit met by the first block asks for no second one.
  const ToolResult big = runModule("rows 100000 cols 1", {"--limit", "2", "--batch", "10", "--trace"});
  ASSERT_EQ(big.exitCode, 0) << big.err;
  EXPECT_EQ(big.out, "column1\nr0c0\nr1c0\n");
  EXPECT_EQ(count(big.err, "call: vorn_component_bulkFetch ("), 1u) << big.err;
}

TEST_F(VornRunTest, CsvFaultsNameTheFileAndThePhysicalLine) {
  struct CsvCase {
    const char* what;
    std::string text;
    std::string line;
  };
  const CsvCase cases[] = {
      {"a ragged record that spans lines, after quoted line breaks", "a,b\n\"1\n2\",3\r\n\r\n\"4\n\"\n",
       "line 5: the record has 1 field; the header has 2"},
      {"an unclosed quote", "a,b\n1,2\n3,\"open\n4,5\n6,7\n",
       "line 3: a quoted field that opens on this line is not "
       "closed at the end of the input"},
      {"a quote inside an unquoted field", "a,b\n1,2\n\n3,x\"y\n",
       "line 4: malformed CSV (a quote inside an "
       "unquoted field, or text after a closing quote) "
       "(byte 12)"},
      {"a column named twice", "a,b,a\n1,2,3\n", "line 1: the header names the column \"a\" twice"},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("input.csv", c.text);
    const ToolResult result =
        ToolProcess::run({"--input", path, "--component", "on beginExecution ReadAll 2", "--quiet", kModule});
    EXPECT_EQ(result.exitCode, 8);
    EXPECT_EQ(result.err, "vorn-run: input file \"" + path + "\", " + c.line + "\n");
  }
}

// Standard input and output are binary on every platform: CRLF line ends read as line ends from a
// file and from standard input alike, a line break inside a quoted field and a Ctrl-Z (which ends
// text-mode input on Windows) are bytes of the value, and the records go out with "\n" alone.
TEST_F(VornRunTest, TheInputAndOutputBytesAreTheSameOnEveryPlatformCrlfIncluded) {
  const std::string lf = "id,name\n1,Ann\n2,\"a\x1a\r\nb\"\n";
  const std::string crlf = "id,name\r\n1,Ann\r\n2,\"a\x1a\r\nb\"\r\n";
  const std::string expected = "reply: ReadAll values=1,Ann;2,a\\\\x1a\\\\x0d\\\\x0ab rows=2 status=0\n";
  const std::vector<std::string> request = {"--request", "ReadAll 2", "--quiet", kModule};
  std::vector<std::string> fromFile = {"--input", write("crlf.csv", crlf)};
  fromFile.insert(fromFile.end(), request.begin(), request.end());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"LF on standard input", request, lf},
      {"CRLF on standard input", request, crlf},
      {"CRLF in a file", fromFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = ToolProcess::run(c.args, c.input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
  }
  // Records whose values hold CR and LF come out quoted, as they are, each record ending in "\n".
  const ToolResult records = ToolProcess::run(
      {"--component",
       "rows 1 cols 2\nset text getDataModel <DataModel><Column name=\"a&#13;&#10;b\"/><Column "
       "name=\"c\"/></DataModel>",
       "--quiet", kModule},
      crlf);
  EXPECT_EQ(records.exitCode, 0) << records.err;
  EXPECT_EQ(records.out, "\"a\r\nb\",c\nr0c0,r0c1\n");
}

// Changes letters only and keeps the length, so the rewritten file differs in content but not in
// size. The cast is needed because toupper is undefined for negative char values.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The remote is started through a program that waits for the test (vorn_test_gated_remote), after
// vorn-run has opened the input and read its header and before the module reads a record.
TEST_F(VornRunTest, AnInputFileThatChangesWhileItIsReadIsAnError) {
  std::string rows = "id,text\n";
  for (int i = 0; i < 1000; ++i) rows += std::to_string(i) + ",row " + std::to_string(i) + "\n";
  struct ChangeCase {
    const char* what;
    std::string now;  // the file's contents once vorn-run has opened it
  };
  const ChangeCase cases[] = {
      {"it shrinks", rows.substr(0, rows.size() / 2)},
      {"it grows", rows + rows.substr(8)},
      {"it is rewritten in place", upper(rows)},
  };
  const std::string gate = scratch("gate");
  ToolLaunch launch;
  launch.environment = {"VORN_TEST_GATE=" + gate};
  const auto open = [&](const std::string& path, std::vector<std::string> more) {
    std::vector<std::string> args = {"--input", path, "--remote", VORN_GATED_REMOTE_PATH, "--quiet", kModule};
    args.insert(args.end(), more.begin(), more.end());
    std::filesystem::remove(gate);
    return std::make_unique<ToolProcess>(args, "", launch);
  };
  const auto letGo = [&] { std::ofstream(gate, std::ios::binary) << "go\n"; };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("input.csv", rows);
    // An old time stamp, so that the change shows even within the clock's granularity (whole
    // seconds on Windows).
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
    const auto process = open(path, {"--component", "on beginExecution ReadAll 2"});
    ASSERT_TRUE(process->waitForError("remote waiting\n"));
    {
      // In place: vorn-run reads on from the same file, as it would while another program writes it.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.write(c.now.data(), static_cast<std::streamsize>(c.now.size()));
      ASSERT_TRUE(file.good());
    }
    std::filesystem::resize_file(path, c.now.size());
    letGo();
    const ToolResult result = process->finish();
    EXPECT_EQ(result.exitCode, 8);
    EXPECT_THAT(lastLine(result.err),
                StartsWith("vorn-run: input file \"" + path + "\" changed while it was read"));
  }
  // Unchanged, the same way through the gate runs to the end.
  const auto process = open(write("input.csv", rows), {"--request", "ReadAll 2"});
  ASSERT_TRUE(process->waitForError("remote waiting\n"));
  letGo();
  const ToolResult result = process->finish();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("rows=1000 status=0"));
}

}  // namespace
