// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-run, run as a child process against the scriptable test module: what it prints,
// and the exit code of every kind of outcome.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/platform_expectations.h"
#include "support/test_platform.h"
#include "support/time_scale.h"
#include "vorn_run_fixture.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::kModule;
using vorn::test::lineCount;
using vorn::test::outputModel;
using vorn::test::readFile;
using vorn::test::StopRequest;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

// Both options run without a module or any input and must still exit 0, so they are answered
// before the checks that make an empty command line a usage error.
TEST_F(VornRunTest, HelpDocumentsEveryOptionAndExitCodeAndVersionNamesTheRelease) {
  const ToolResult help = ToolProcess::run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // These are plain substrings of the help text. The space in "--param " matters: without it the
  // entry for "--params" would satisfy the check as well. "  8  " stands for the row of the exit
  // code table with the highest code these tests expect.
  for (const char* option :
       {"--entry", "--component", "--input", "--param ", "--params", "--file", "--password-file",
        "--password-env", "--format", "--deadline", "--remote", "--batch", "--request", "--quiet", "--trace",
        "--version", "Exit codes", "  8  "}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }
  const ToolResult version = ToolProcess::run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("vorn-run ") + VORN_PROJECT_VERSION + "\n");
}

// The cases go straight to ToolProcess::run because runModule would add an input, a component and
// the module, and so hide cases such as the empty command line. Exit code 2 and an empty standard
// output set these errors apart from those met during a run, which have codes of their own.
TEST_F(VornRunTest, AUsageErrorIsOneLineAndExitCodeTwo) {
  // Where a case is about an option, the module named with it exists, so the option is what gets
  // refused. A missing module file or remote program counts as usage too, while a file that exists
  // but cannot be loaded exits 3 and a remote that cannot start exits 7.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", kModule},
      {"--format", "xml", kModule},
      {"--param", "novalue", kModule},
      {"--param", "=value", kModule},
      {"--password", "secret", kModule},  // there is no way to give a password on the command line
      {"--batch", "0", kModule},
      {"--deadline", "-1", kModule},
      {"/no/such/module.so"},
      {"--remote", "/no/such/VornRemote", kModule},
      {"--input", kData + "/people.csv", "--entry", "vorn_test_entry_no_interaction", "--request", "x",
       kModule},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolResult result = ToolProcess::run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, StartsWith("vorn-run: "));
    // lineCount counts newline characters, so 1 also proves that the message ends with a newline.
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(VornRunTest, WritesTheModulesRecordsAsCsvAndJsonLinesWithNullsKept) {
  // The null numbers count cells row by row from 0. With 3 columns, cell 1 is row 0, column 1, and
  // cell 5 is 1 * 3 + 2, so row 1, column 2. The newline separates the commands of the component
  // script, and it must stand before the model's own command.
  const std::string component = "rows 2 cols 3 null 1 null 5\n" + outputModel(3);
  const ToolResult csv = runModule(component, {"--quiet"});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  // A null becomes an empty CSV field, so a row that ends in a null ends with a comma.
  EXPECT_EQ(csv.out, "a,b,c\nr0c0,,r0c2\nr1c0,r1c1,\n");
  EXPECT_EQ(csv.err, "");
  // The batch of 4 is larger than the 2 rows there are, so this also covers a block that is not
  // filled.
  const ToolResult jsonl = runModule(component, {"--format", "jsonl", "--batch", "4"});
  EXPECT_EQ(jsonl.exitCode, 0) << jsonl.err;
  EXPECT_EQ(jsonl.out,
            "{\"a\":\"r0c0\",\"b\":null,\"c\":\"r0c2\"}\n{\"a\":\"r1c0\",\"b\":\"r1c1\",\"c\":null}\n");
}

TEST_F(VornRunTest, WithoutAUsableOutputModelTheColumnsAreNumbered) {
  // The test module's own model is no <DataModel>: a warning, unless --quiet.
  const ToolResult result = runModule("rows 1 cols 2");
  // An unusable model is a warning and not a failure: the records still go out and the exit code
  // stays 0.
  EXPECT_EQ(result.exitCode, 0);
  // The made-up column names count from 1, while the test module's cell texts count rows and
  // columns from 0.
  EXPECT_EQ(result.out, "column1,column2\nr0c0,r0c1\n");
  EXPECT_THAT(result.err, HasSubstr("vorn-run: warning: the output data model cannot be used"));
}

// Commas separate fields and semicolons separate records in the reply, so a comma inside a field
// is written as \x2c. Escaping happens twice, in the module and in the reply line, and the C++
// literal doubles each backslash again: four in the source are two in the output. In record 2
// nothing stands between the commas, which is an empty string, while the null in record 1 shows as
// N after its backslashes.
TEST_F(VornRunTest, TheModuleReadsTheCsvInputWithNullsApartFromEmptyStrings) {
  // The test module prints a null as \N; the reply line writes a backslash as \\.
  const std::string expected =
      "reply: ReadAll values=1,Ann,\\\\N,null city;2,,Oslo,empty name;3,Smith\\\\x2c Jr.,say \"hi\", rows=3 "
      "status=0\n";
  const ToolResult fromFile = runModule("", {"--request", "ReadAll 4"});
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, expected);
  // The same from standard input, which is held in memory so that Rewind works there too.
  const ToolResult fromStdin =
      ToolProcess::run({"--request", "ReadAll 4", "--request", "Rewind", "--request", "ReadAll 4", kModule},
                       readFile(kData + "/people.csv"));
  EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  // Replies come out in the order of the requests. The second ReadAll must give the same three
  // rows again, which shows that Rewind went back to the first record and not merely that it
  // returned 0.
  EXPECT_EQ(fromStdin.out, expected + "reply: Rewind result=0 status=0\n" + expected);
}

// One run puts a request to each service and then looks for the replies on standard output and the
// side effects on standard error. The input is people.csv, added by runModule, and its header row
// supplies the column names in the GetDataModel reply.
TEST_F(VornRunTest, AnswersTheModulesServicesFromTheCommandLine) {
  const ToolResult result = runModule("status 0", {"--params",  kData + "/params.xml",
                                                   "--param",   "mode=from the command line",
                                                   "--param",   "x=<&>",
                                                   "--file",    "lookup=/data/lookup.csv",
                                                   "--request", "GetParameters 4096",
                                                   "--request", "GetDataModel 4096",
                                                   "--request", "GetHostInformation 4096",
                                                   "--request", "GetContextInformation 4096",
                                                   "--request", "GetFilePath lookup 4096",
                                                   "--request", "GetFilePath other 4096",
                                                   "--request", "GetOutputDataModel 4096",
                                                   "--request", "Report 5/10",
                                                   "--request", "Send hello there",
                                                   "--request", "Trace traced text",
                                                   "--trace"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The value of mode is the one given with --param, and it appears once. The characters of x=<&>
  // are escaped one by one, giving &lt;&amp;&gt;, so that the parameters remain well-formed XML.
  EXPECT_THAT(result.out,
              HasSubstr("data=<Parameters><Parameter name=\"columns\">name</Parameter><Parameter "
                        "name=\"mode\">from the command line</Parameter><Parameter name=\"x\">&lt;&amp;&gt;"
                        "</Parameter></Parameters>"));
  EXPECT_THAT(result.out,
              HasSubstr("data=<DataModel><Column name=\"id\" type=\"text\"/><Column name=\"name\" "
                        "type=\"text\"/><Column name=\"city\" type=\"text\"/><Column name=\"note\" "
                        "type=\"text\"/></DataModel>"));
  EXPECT_THAT(result.out,
              HasSubstr("data=<HostInformation name=\"vorn-run\" version=\"" VORN_PROJECT_VERSION "\"/>"));
  EXPECT_THAT(result.out, HasSubstr("data=<ContextInformation component=\"status 0\"/>"));
  // The size is the length of the path without a terminating null: "/data/" has 6 characters and
  // "lookup.csv" has 10, which makes 16.
  EXPECT_THAT(result.out, HasSubstr("reply: GetFilePath result=0 status=0 text=unchanged size=16 guard=ok "
                                    "data=/data/lookup.csv"));
  // No --file option names "other", so the service answers with a nonzero result. That is an
  // answer to the module and not a failure of the run, which still exits 0.
  EXPECT_THAT(result.out, HasSubstr("reply: GetFilePath result=24"));
  EXPECT_THAT(result.out, HasSubstr("reply: GetOutputDataModel result=24"));
  // The newline in front of each pattern makes sure that the text starts a line of its own. It
  // needs some earlier output on standard error, which --trace provides.
  EXPECT_THAT(result.err, HasSubstr("\nprogress: 5/10\n"));
  EXPECT_THAT(result.err, HasSubstr("\nmessage: hello there\n"));
  EXPECT_THAT(result.err, HasSubstr("\ntrace: traced text\n"));
  EXPECT_THAT(result.err, HasSubstr("\ncall: vorn_component_configure -> 0\n"));

  // The same report without --trace and with --quiet must leave standard error empty, so --quiet
  // covers progress lines as well as warnings.
  const ToolResult quiet = runModule("", {"--quiet", "--request", "Report 5/10"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(VornRunTest, APasswordReachesTheModuleAndIsNeverPrinted) {
  const std::string fileSecret = "file-s3cret-7Qx";
  const std::string envSecret = "env-s3cret-9Kp";
  // The file ends with a newline that is not part of the password. The size=15 expected below is
  // the length of the secret alone, so the newline must be taken off before the module gets it.
  const std::string file = write("db.secret", fileSecret + "\n");
  // The module asks for both while configuring, where vorn-run traces every call...
  const ToolResult quiet = runModule("on configure GetPassword db 64",
                                     {"--password-file", "db=" + file, "--password-env", "api=API_SECRET",
                                      "--trace", "--request", "GetPassword api 64"},
                                     {"API_SECRET=" + envSecret});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_THAT(quiet.err, Not(HasSubstr(fileSecret)));
  EXPECT_THAT(quiet.err, Not(HasSubstr(envSecret)));
  // ...and shows that it got them only in its own reply, which vorn-run prints as it comes.
  EXPECT_EQ(quiet.out,
            "reply: GetPassword result=0 status=0 text=unchanged size=14 guard=ok data=" + envSecret + "\n");
  const ToolResult shown = runModule("", {"--password-file", "db=" + file, "--request", "GetPassword db 64"});
  EXPECT_THAT(shown.out, HasSubstr("size=15 guard=ok data=" + fileSecret + "\n"));
  EXPECT_THAT(shown.err, Not(HasSubstr(fileSecret)));

  // A variable that is not set is an input error with exit code 8, not an empty password, and the
  // message names the variable so that the user can find it.
  const ToolResult unset = runModule("", {"--password-env", "api=VORN_RUN_NOT_SET"});
  EXPECT_EQ(unset.exitCode, 8);
  EXPECT_THAT(unset.err, HasSubstr("VORN_RUN_NOT_SET"));
}

TEST_F(VornRunTest, AFailingResultExitsThreeNamingTheCallAndTheModulesErrorDetail) {
  const ToolResult result =
      runModule("set result configure 42\nset text getErrorDetail the column \"x\" is missing");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(lastLine(result.err),
            "vorn-run: vorn_component_configure answered 42: the column \"x\" is missing");
  EXPECT_EQ(result.out, "");

  const ToolResult fetch = runModule("rows 1 cols 1\nset result bulkFetch 77");
  EXPECT_EQ(fetch.exitCode, 3);
  EXPECT_EQ(lastLine(fetch.err), "vorn-run: vorn_component_bulkFetch answered 77: no error");

  // A result the program answers in the module's stead is named, with no unrelated detail.
  const ToolResult partial =
      ToolProcess::run({"--input", kData + "/people.csv", VORN_TEST_MODULE_PARTIAL_PATH});
  EXPECT_EQ(partial.exitCode, 3);
  EXPECT_EQ(lastLine(partial.err),
            "vorn-run: vorn_create_component answered 24: the module does not provide vorn_create_component");
}

// The module's file name, as vorn-run names a library it cannot load.
std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

TEST_F(VornRunTest, AModuleThatCannotBeLoadedIsToldWhy) {
  const vorn::test::LoaderReasons reasons = vorn::test::loaderReasons();
  const std::pair<std::string, std::string> cases[] = {
      {kData + "/people.csv", reasons.notALibrary},
      {VORN_TEST_MODULE_ABI_VERSION_PATH, "table of ABI version 2, this program speaks 1"},
      {VORN_TEST_MODULE_UNDEFINED_SYMBOL_PATH, reasons.undefinedSymbol},
      {VORN_TEST_MODULE_NULL_TABLE_PATH, "entry vorn_module_entry returned null"},
      {VORN_TEST_MODULE_MISSING_ENTRY_PATH, "the library has no entry symbol vorn_module_entry"},
  };
  for (const auto& [module, reason] : cases) {
    SCOPED_TRACE(module);
    const ToolResult load = ToolProcess::run({"--input", kData + "/people.csv", module});
    EXPECT_EQ(load.exitCode, 3);
    EXPECT_THAT(lastLine(load.err), StartsWith("vorn-run: cannot load " + fileName(module) + ": "));
    EXPECT_THAT(lastLine(load.err), EndsWith(reason));
  }
  // A program is no module library: the loader refuses it, or it has no entry.
  const ToolResult executable = ToolProcess::run({"--input", kData + "/people.csv", reasons.executablePath});
  EXPECT_EQ(executable.exitCode, 3);
  EXPECT_THAT(lastLine(executable.err),
              StartsWith("vorn-run: cannot load " + fileName(reasons.executablePath) + ": "));
  EXPECT_NE(lastLine(executable.err), "vorn-run: cannot load " + fileName(reasons.executablePath) + ": ");
}

TEST_F(VornRunTest, AModuleWithoutBulkFetchDeliversRowByRow) {
  const ToolResult result = runModule("rows 3 cols 2 null 1\n" + outputModel(2),
                                      {"--entry", "vorn_test_entry_row_by_row", "--quiet"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "a,b\nr0c0,\nr1c0,r1c1\nr2c0,r2c1\n");
}

struct CrashCase {
  const char* component;
  const char* entry;
  const char* call;
  std::string how;
};

TEST_F(VornRunTest, ACrashExitsFourNamingHowTheRemoteEndedAndTheCall) {
  const std::string crash = vorn::test::endWords(vorn::test::nullWriteEnd());
  const std::string abort = vorn::test::endWords(vorn::test::abortEnd());
  const CrashCase cases[] = {
      {"fault configure crash", "", "\"vorn_component_configure\"", crash},
      {"fault beginExecution abort", "", "\"vorn_component_beginExecution\"", abort},
      {"rows 5 cols 1\nfault bulkFetch exit 9", "", "\"vorn_component_bulkFetch\"", "exited with code 9"},
      {"", "vorn_test_entry_crash", "\"_define_target_library\"", crash},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.component + std::string(c.entry));
    std::vector<std::string> more;
    if (c.entry[0] != '\0') more = {"--entry", c.entry};
    const ToolResult result = runModule(c.component, more);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_THAT(lastLine(result.err), StartsWith("vorn-run: the module crashed: "));
    EXPECT_THAT(lastLine(result.err), HasSubstr(c.how));
    EXPECT_THAT(lastLine(result.err), HasSubstr(c.call));
  }
}

TEST_F(VornRunTest, ARemoteThatEndsBadlyAfterTerminateExitsFourWithItsStatus) {
  struct ExitCase {
    const char* component;
    int status;
  };
  // The module's exit handler runs after TERMINATE was answered, as the remote exits.
  const ExitCase cases[] = {{"at-exit kill", vorn::test::processKilledStatus()}, {"at-exit exit 5", 5}};
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.component);
    const ToolResult result = runModule(c.component);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_THAT(lastLine(result.err), HasSubstr("the remote process ended with status " +
                                                std::to_string(c.status) + " after TERMINATE"));
  }
}

TEST_F(VornRunTest, AHangingCallExitsFiveOnceItsDeadlinePassed) {
  // The deadline covers every call, loading the module included.
  const ToolResult result =
      runModule("fault configure hang", {"--deadline", std::to_string(vorn::test::kTimeScale)});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_THAT(lastLine(result.err), HasSubstr("deadline passed"));
  EXPECT_THAT(lastLine(result.err), HasSubstr("\"vorn_component_configure\""));
}

TEST_F(VornRunTest, CtrlCCancelsTheExecutionThroughTheModule) {
  // SIGTERM and Ctrl-Break, and on POSIX the terminal going away (SIGHUP), end the run as Ctrl-C does.
  for (const StopRequest how : ToolProcess::orderlyStopRequests()) {
    SCOPED_TRACE(static_cast<int>(how));
    ToolProcess process(
        {"--input", kData + "/people.csv", "--component", "block-until-cancel", "--trace", kModule});
    ASSERT_TRUE(process.waitForError("call: vorn_component_beginExecution\n"));
    process.requestStop(how);
    const ToolResult result = process.finish();
    EXPECT_EQ(result.exitCode, 6);
    EXPECT_THAT(result.err, HasSubstr("call: vorn_component_cancelExecution -> 0\n"));
    // The module honoured it: its blocked call returned rather than being killed.
    EXPECT_THAT(result.err, HasSubstr("call: vorn_component_beginExecution -> 0\n"));
    EXPECT_THAT(result.err, Not(HasSubstr("ending the remote process")));
    EXPECT_EQ(lastLine(result.err), "vorn-run: cancelled");
  }
}

TEST_F(VornRunTest, ASecondCtrlCEndsAModuleThatIgnoresTheCancel) {
  ToolProcess process(
      {"--input", kData + "/people.csv", "--component", "fault beginExecution hang", "--trace", kModule});
  ASSERT_TRUE(process.waitForError("call: vorn_component_beginExecution\n"));
  process.requestStop(StopRequest::kInterrupt);
  ASSERT_TRUE(process.waitForError("vorn-run: cancelling"));
  process.requestStop(StopRequest::kInterrupt);
  const ToolResult result = process.finish();
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_THAT(result.err, HasSubstr("vorn-run: ending the remote process"));
  EXPECT_EQ(lastLine(result.err), "vorn-run: cancelled");
}

TEST_F(VornRunTest, ACancelNotHonouredWithinTheGracePeriodEndsTheModule) {
  ToolProcess process(
      {"--input", kData + "/people.csv", "--component", "fault beginExecution hang", "--trace", kModule});
  ASSERT_TRUE(process.waitForError("call: vorn_component_beginExecution\n"));
  process.requestStop(StopRequest::kInterrupt);
  const ToolResult result = process.finish();
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_THAT(result.err, HasSubstr("did not stop within"));
  EXPECT_EQ(lastLine(result.err), "vorn-run: cancelled");
}

TEST_F(VornRunTest, UnreadableOrMalformedInputExitsEight) {
  const ToolResult missing = ToolProcess::run({"--input", dir_ + "/missing.csv", kModule});
  EXPECT_EQ(missing.exitCode, 8);
  EXPECT_THAT(lastLine(missing.err), HasSubstr("cannot open input file"));
  EXPECT_THAT(lastLine(missing.err), HasSubstr("No such file or directory"));

  const ToolResult empty = ToolProcess::run({kModule});
  EXPECT_EQ(empty.exitCode, 8);
  EXPECT_THAT(lastLine(empty.err), HasSubstr("standard input has no header row"));

  // Found while the module reads it.
  const ToolResult malformed = ToolProcess::run({"--input", kData + "/malformed.csv", "--component",
                                                 "on beginExecution ReadAll 2", "--quiet", kModule});
  EXPECT_EQ(malformed.exitCode, 8);
  EXPECT_EQ(lastLine(malformed.err),
            "vorn-run: input file \"" + kData +
                "/malformed.csv\", line 2: a quoted field that opens on this line is "
                "not closed at the end of the input");
  const ToolResult ragged =
      ToolProcess::run({"--component", "on beginExecution ReadAll 2", "--quiet", kModule}, "a,b\n1,2\n3\n");
  EXPECT_EQ(ragged.exitCode, 8);
  EXPECT_EQ(lastLine(ragged.err),
            "vorn-run: standard input, line 3: the record has 1 field; the header has 2");

  const ToolResult params = runModule("", {"--params", dir_ + "/missing.xml"});
  EXPECT_EQ(params.exitCode, 8);
}

TEST_F(VornRunTest, AnOutputNobodyReadsEndsTheRunQuietlyWithStatusZero) {
  // As `vorn-run ... | head -1` once head has gone; the module is still ended in order.
  ToolProcess process(
      {"--input", kData + "/people.csv", "--component", "rows 100000 cols 2", "--quiet", kModule}, "", {},
      /*closeOutput=*/true);
  const ToolResult result = process.finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(VornRunTest, AClosedStandardInputIsNoInputAndAClosedStandardOutputAnError) {
  // Closed standard input reads as empty: no header row, an input error, and no hang.
  ToolProcess noInput({"--quiet", kModule}, "", {}, false, {0});
  const ToolResult input = noInput.finish();
  EXPECT_EQ(input.exitCode, 8);
  EXPECT_EQ(input.err, "vorn-run: standard input has no header row\n");
  // A module that reads no input runs as it does with an empty one.
  ToolProcess infoOnly({"--info", kModule}, "", {}, false, {0});
  const ToolResult info = infoOnly.finish();
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out, "<module name=\"vorn_test_module\" abi=\"1\"/>\n");

  ToolProcess noOutput({"--input", kData + "/people.csv", "--component", "rows 10 cols 2", kModule}, "", {},
                       false, {1});
  const ToolResult output = noOutput.finish();
  EXPECT_EQ(output.exitCode, 8);
  EXPECT_EQ(output.err, "vorn-run: cannot write the output: standard output is closed\n");
}

TEST_F(VornRunTest, ARemoteThatCannotBeStartedIsASessionFailure) {
  const ToolResult result = runModule("", {"--remote", kData + "/people.csv"});
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_THAT(lastLine(result.err),
              StartsWith("vorn-run: the remote program \"" + kData + "/people.csv\" could not start: "));
}

// A text longer than the first buffer vorn-run offers (64 KiB) is asked for again with exactly the
// size the module reported, so the second reply fills its buffer to the last byte.
TEST_F(VornRunTest, TextsLongerThanTheFirstBufferArriveWholeOnTheSecondAsk) {
  const std::string name(65537, 'n');
  std::string filled(100000, '\0');
  for (size_t i = 0; i < filled.size(); ++i) filled[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    std::string component;
    std::vector<std::string> more;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"a request's reply",
       "",
       {"--quiet", "--request", "set fill getRequestReply 100000"},
       "reply: " + filled + "\n"},
  };
  // The model's text comes on the command line, which holds 32767 characters at most on Windows.
  if (name.size() < ToolProcess::commandLineLimit()) {
    cases.push_back(
        {"the output data model",
         "rows 1 cols 1\nset text getDataModel <DataModel><Column name=\"" + name + "\"/></DataModel>",
         {"--quiet"},
         name + "\nr0c0\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = runModule(c.component, c.more);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == c.expected) << result.out.substr(0, 200);
  }
}

TEST_F(VornRunTest, InfoPrintsTheModuleInformation) {
  // No input is given. The same command without --info exits 8 for lack of a header row, so --info
  // must not go on to read the input.
  const ToolResult result = ToolProcess::run({"--info", kModule});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "<module name=\"vorn_test_module\" abi=\"1\"/>\n");
}

}  // namespace
