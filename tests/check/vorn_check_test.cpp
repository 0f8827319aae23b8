// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The built vorn-check run on real modules in real remotes: the example modules pass, each module
// with one planted fault is caught by the one check that enforces the rule it breaks, and the
// reports, exit codes and seeds do what docs/vorn-check.md says.

#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "check/checker_process.h"
#include "support/scratch_folder.h"

namespace vorn::test {
namespace {

// The names exactly as vorn-check prints them, since the tests below look up outcomes and the
// --list text by these strings. Several tests loop over this table to assert something of every
// check, so a check that is not entered here escapes those loops.
const char* const kChecks[] = {"load",   "information", "lifecycle", "buffers",   "records-in",  "bulk-edges",
                               "cancel", "threads",     "errors",    "resources", "containment", "time"};

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so a
// missing report shows up as failed searches in the test and not as an exception.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One row per faulty module. The check must be spelled as in kChecks: with a name that matches no
// entry, the loop in the test would expect PASS from every check.
struct PlantedFault {
  const char* name;
  const char* module;
  const char* check;    // the one check that must fail
  const char* message;  // what its failure says
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const PlantedFault& fault, std::ostream* out) { *out << fault.name; }

class PlantedFaultTest : public ::testing::TestWithParam<PlantedFault> {};

TEST_P(PlantedFaultTest, IsCaughtByItsCheckAlone) {
  const PlantedFault& fault = GetParam();
  // The level and seed are fixed because the reproduce line searched for below repeats both
  // literally; change them together.
  const CheckerResult result = runChecker({"--level", "2", "--seed", "7", fault.module});
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(result.exitCode, 1);
  for (const char* check : kChecks) {
    // The std::string makes this a comparison of text; two plain const char* would compare
    // addresses. Since every check is compared, a fault that also trips a second check fails the
    // test.
    EXPECT_EQ(result.outcome(check), check == std::string(fault.check) ? "FAIL" : "PASS") << check;
  }
  EXPECT_NE(result.out.find(fault.message), std::string::npos);
  EXPECT_NE(result.out.find(std::string("reproduce: vorn-check --seed 7 --level 2 --only ") + fault.check),
            std::string::npos);
}

const PlantedFault kPlantedFaults[] = {
    {"Overrun", VORN_CHECK_MODULE_OVERRUN_PATH, "buffers",
     "wrote past the capacity of the buffer of vorn_component_getDataModel"},
    {"Leak", VORN_CHECK_MODULE_LEAK_PATH, "resources", "bytes per execution"},
    {"WorkerThread", VORN_CHECK_MODULE_WORKER_THREAD_PATH, "threads",
     "GetHostInformation\n  with:      from a thread of the module, during an execution"},
    {"FetchCount", VORN_CHECK_MODULE_FETCH_COUNT_PATH, "bulk-edges",
     "the output differs from the output read with count 2000"},
    {"CancelIgnored", VORN_CHECK_MODULE_CANCEL_IGNORED_PATH, "cancel",
     "the module ignores vorn_component_cancelExecution"},
    // A sanitizer in the remote reports the SIGSEGV and exits instead: only the call is certain.
    {"EmptyCrash", VORN_CHECK_MODULE_EMPTY_CRASH_PATH, "records-in", "in vorn_component_bulkFetch\n"},
    {"NoDetail", VORN_CHECK_MODULE_NO_DETAIL_PATH, "errors", "answered 103 without an error detail"},
    {"BadInformation", VORN_CHECK_MODULE_BAD_INFORMATION_PATH, "information",
     "the module information is not well-formed XML"},
};

// The generator's result becomes the suffix of the test's name, so each row's name must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modules, PlantedFaultTest, ::testing::ValuesIn(kPlantedFaults),
                         [](const ::testing::TestParamInfo<PlantedFault>& info) { return info.param.name; });

TEST(VornCheckTest, SoundModulePassesEveryCheck) {
  const CheckerResult result = runChecker({"--level", "2", VORN_CHECK_MODULE_SOUND_PATH});
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(result.exitCode, 0);
  for (const char* check : kChecks) EXPECT_EQ(result.outcome(check), "PASS") << check;
}

TEST(VornCheckTest, AModuleThatDoesNotLoadFailsLoadWithTheLoadersReasonAndSkipsTheRest) {
  const CheckerResult result = runChecker({"--level", "1", VORN_TEST_MODULE_ABI_VERSION_PATH});
  SCOPED_TRACE(result.out + result.err);
  // One failure decides the exit code, although all the other checks are skipped.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.outcome("load"), "FAIL");
  EXPECT_NE(result.out.find("the module does not load: table of ABI version 2"), std::string::npos);
  for (const char* check : kChecks) {
    if (check != std::string("load")) {
      EXPECT_EQ(result.outcome(check), "SKIP") << check;
    }
  }
}

TEST(VornCheckTest, AHangFailsItsCheckAndTheNextCheckGetsAFreshRemote) {
  // The scriptable module runs its creation text: every configure hangs, in every remote.
  const CheckerResult result =
      runChecker({"--component", "fault configure hang", "--deadline", "2", "--only", "load", "--only",
                  "lifecycle", "--only", "time", VORN_TEST_MODULE_PATH});
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.outcome("lifecycle"), "FAIL");
  // The load check passes with the same creation text, so the hang counts only against the checks
  // that get as far as configure.
  EXPECT_EQ(result.outcome("load"), "PASS");
  // A second failure, after the hang in lifecycle, shows that this check was run and reported in
  // its own right.
  EXPECT_EQ(result.outcome("time"), "FAIL");
  EXPECT_NE(result.out.find("hang: vorn_component_configure did not return within the deadline"),
            std::string::npos);
}

TEST(VornCheckTest, ReportsNameEveryCheckAndCarryTheFailure) {
  ScratchFolder scratch;
  const std::string junit = scratch.path() + "/report.xml";
  const std::string json = scratch.path() + "/report.json";
  const CheckerResult result =
      runChecker({"--level", "1", "--seed", "99", "--only", "bulk-edges", "--only", "load", "--junit", junit,
                  "--json", json, VORN_CHECK_MODULE_FETCH_COUNT_PATH});
  SCOPED_TRACE(result.out + result.err);
  EXPECT_EQ(result.exitCode, 1);

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(junit.c_str()));
  // In pugixml a missing child is a null node whose attributes read as empty text, so a report of
  // another shape fails the comparisons below without a crash.
  const pugi::xml_node suite = document.child("testsuites").child("testsuite");
  // Two checks were selected with --only: bulk-edges, which fails on this module, and load, which
  // passes.
  EXPECT_EQ(std::string(suite.attribute("tests").value()), "2");
  EXPECT_EQ(std::string(suite.attribute("failures").value()), "1");
  const pugi::xml_node failing = suite.find_child_by_attribute("testcase", "name", "bulk-edges");
  ASSERT_TRUE(failing);
  EXPECT_NE(std::string(failing.child("failure").text().get()).find("reproduce: vorn-check --seed 99"),
            std::string::npos);
  EXPECT_FALSE(suite.find_child_by_attribute("testcase", "name", "load").child("failure"));

  const std::string report = fileText(json);
  EXPECT_NE(report.find("\"seed\": 99"), std::string::npos);
  // This matches raw text, so key order, spacing and the lower-case outcome all count; the console
  // output has the outcomes in upper case.
  EXPECT_NE(report.find("{\"name\": \"bulk-edges\", \"outcome\": \"fail\""), std::string::npos);
  EXPECT_NE(report.find("{\"name\": \"load\", \"outcome\": \"pass\""), std::string::npos);
}

TEST(VornCheckTest, TheSameSeedRepeatsTheRun) {
  const std::vector<std::string> args{
      "--level", "1", "--seed", "4242", "--only", "records-in", VORN_CHECK_MODULE_SOUND_PATH};
  const CheckerResult first = runChecker(args);
  const CheckerResult second = runChecker(args);
  EXPECT_NE(first.out.find("seed 4242"), std::string::npos);
  // Everything but the times.
  const auto untimed = [](std::string text) {
    std::string kept;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // The whole line goes when it holds a space followed by an s, as in "1.2 s"; a word that
      // begins with s after a space has the same effect. getline strips the line end, so it is put
      // back.
      if (line.find(" s") == std::string::npos) kept += line + "\n";
    }
    return kept;
  };
  EXPECT_EQ(untimed(first.out), untimed(second.out));
}

// The message is searched for in the error output, unlike that of PlantedFault, which is searched
// for in the standard output.
struct UsageCase {
  std::vector<std::string> args;
  int exitCode;
  const char* message;
};

TEST(VornCheckTest, UsageErrorsAndUnusableRemotesHaveTheirExitCodes) {
  // This source file exists but cannot be run as a remote, which separates exit code 4, an
  // unusable remote, from code 2, a wrong argument.
  const std::string notAProgram = std::string(VORN_CHECK_TEST_SOURCE_DIR) + "/vorn_check_test.cpp";
  const UsageCase cases[] = {
      {{"--only", "no-such-check", VORN_CHECK_MODULE_SOUND_PATH}, 2, "no check is named \"no-such-check\""},
      {{"no-such-module.so"}, 2, "no-such-module.so"},
      {{"--level", "11", VORN_CHECK_MODULE_SOUND_PATH}, 2, "--level"},
      {{"--forbid", "files,sockets", VORN_CHECK_MODULE_SOUND_PATH}, 2, "sockets"},
      {{"--remote", notAProgram, VORN_CHECK_MODULE_SOUND_PATH}, 4, "vorn-check:"},
  };
  for (const UsageCase& usage : cases) {
    const CheckerResult result = runChecker(usage.args);
    // The first argument labels the case, so args must never be empty: front() of an empty vector
    // is undefined.
    SCOPED_TRACE(usage.args.front() + ": " + result.err);
    EXPECT_EQ(result.exitCode, usage.exitCode);
    EXPECT_NE(result.err.find(usage.message), std::string::npos);
  }
}

TEST(VornCheckTest, ListsEveryCheckWithItsRule) {
  const CheckerResult result = runChecker({"--list"});
  EXPECT_EQ(result.exitCode, 0);
  // The space after the name keeps a longer word that merely starts with it from matching.
  for (const char* check : kChecks)
    EXPECT_NE(result.out.find(std::string(check) + " "), std::string::npos) << check;
}

}  // namespace
}  // namespace vorn::test
