// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-replay on recordings vorn-run made: a crash deep in a large input reproduced from the file
// alone; another build of the module that answers otherwise named as the first divergence with a
// warning on its digest; a recording that ends while the module still asks for a service is a
// divergence, not a hang; a Ctrl-C sent again where it came; progress reports in any number while
// every other message must come as recorded. (The recorded limits and sandbox applied again:
// vorn_run_posix_test.cpp.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vorn::test::MatchesPattern;
using vorn::test::readFile;
using vorn::test::StopRequest;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

const std::string kSound = VORN_CHECK_MODULE_SOUND_PATH;
const std::string kRowCrash = VORN_CHECK_MODULE_ROW_CRASH_PATH;
// How the row crash's raise(SIGSEGV) ends the remote: killed by the signal on POSIX; on Windows the
// C runtime's default action for a raised signal is _exit(3).
#ifdef _WIN32
const std::string kRowCrashEnd = "exited with code 3";
#else
const std::string kRowCrashEnd = "was killed by signal 11";
#endif

ToolResult tool(const char* program, const std::vector<std::string>& args) {
  ToolLaunch launch;
  launch.program = program;
  launch.textOutput = true;
  return ToolProcess::run(args, "", launch);
}

ToolResult replay(const std::vector<std::string>& args) { return tool(VORN_REPLAY_PATH, args); }

// A table of `rows` rows whose row `boomRow` (counted from 0) holds the value "boom".
std::string largeInput(int rows, int boomRow) {
  std::string csv = "id,name\n";
  for (int i = 0; i < rows; ++i)
    csv += std::to_string(i) + "," + (i == boomRow ? "boom" : "row" + std::to_string(i)) + "\n";
  return csv;
}

class VornReplayTest : public VornRunTest {
 protected:
  // Records vorn-run on `module` with `input` and returns the recording's path.
  std::string record(const std::string& name, const std::string& module, const std::string& input,
                     int expectedExit) {
    const std::string csv = write(name + ".csv", input);
    const std::string recording = scratch(name + ".pcap");
    const ToolResult run = ToolProcess::run({"--input", csv, "--record", recording, "--quiet", module});
    EXPECT_EQ(run.exitCode, expectedExit) << run.err;
    // The replay must not need the input.
    std::filesystem::remove(csv);
    return recording;
  }
};

TEST_F(VornReplayTest, ACrashOnOneRowDeepInALargeInputIsReproducedFromTheRecordingAlone) {
  const std::string recording = record("crash", kRowCrash, largeInput(20000, 15000), 4);

  const ToolResult replayed = replay({recording});
  EXPECT_EQ(replayed.exitCode, 4) << replayed.out << replayed.err;
  EXPECT_THAT(replayed.out, MatchesPattern("the module crashed during call [0-9]+ vorn_component_bulkFetch: "
                                           "the remote process " +
                                           kRowCrashEnd + ".*"));
  EXPECT_THAT(replayed.out, HasSubstr("the recording ends in the same call: the crash is reproduced"));
  EXPECT_EQ(replayed.err, "");

  // The calls that led to it: the module read its input through BulkFetch inside the last call.
  const ToolResult listed = tool(VORN_TRACE_PATH, {"--call", "vorn_component_bulkFetch", recording});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const size_t lastCall = listed.out.rfind("vorn_component_bulkFetch(0)");
  ASSERT_NE(lastCall, std::string::npos);
  EXPECT_THAT(listed.out.substr(lastCall), HasSubstr("BulkFetch -> 0: "));
  EXPECT_THAT(listed.out.substr(lastCall), HasSubstr("boom"));
  EXPECT_THAT(listed.out.substr(lastCall), Not(HasSubstr("vorn_component_bulkFetch -> ")));

  // The sound build of the same module answers that call, which the recording does not hold.
  const ToolResult sound = replay({recording, kSound});
  EXPECT_EQ(sound.exitCode, 1) << sound.out << sound.err;
  EXPECT_THAT(sound.out, StartsWith("first divergence in call "));
  EXPECT_THAT(sound.out,
              HasSubstr(" vorn_component_bulkFetch: the module's message differs\n  recorded: nothing\n"
                        "  replayed: vorn_component_bulkFetch -> 0: "));
  EXPECT_THAT(sound.err, HasSubstr("differs from the recorded module (sha256 "));
}

TEST_F(VornReplayTest, AnotherBuildThatAnswersOtherwiseIsNamedAtItsFirstDivergence) {
  const std::string recording = record("sound", kSound, largeInput(300, 200), 0);
  const ToolResult same = replay({recording});
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
  EXPECT_THAT(same.out, MatchesPattern("replayed [0-9]+ calls, identical\n"));

  struct Case {
    std::string module;
    int exitCode;
    std::string says;
  };
  const std::vector<Case> cases = {
      // The information text differs: both replies decoded, one above the other.
      {VORN_CHECK_MODULE_BAD_INFORMATION_PATH, 1,
       "first divergence in call 3 vorn_getModuleInformation: the module's message differs\n"
       "  recorded: vorn_getModuleInformation -> 0: buffer size "},
      // The row holding "boom" crashes this build in a call the recorded one answered.
      {kRowCrash, 4, "vorn_component_bulkFetch: the remote process " + kRowCrashEnd},
  };
  for (const Case& c : cases) {
    const ToolResult other = replay({recording, c.module});
    EXPECT_EQ(other.exitCode, c.exitCode) << c.module << ": " << other.out << other.err;
    EXPECT_THAT(other.out, HasSubstr(c.says)) << c.module;
    EXPECT_THAT(other.err, HasSubstr("differs from the recorded module (sha256 ")) << c.module;
  }
  EXPECT_THAT(replay({recording, kRowCrash}).out, HasSubstr("in the recording this call was answered"));
}

TEST_F(VornReplayTest, ReportsFromManyThreadsMatchInWhateverOrderTheyCome) {
  const std::string recording = scratch("threads.pcap");
  const ToolResult run =
      runModule("rows 2 cols 1\non beginExecution ReportFromThreads 8\n" + vorn::test::outputModel(1),
                {"--record", recording, "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ToolResult listed = tool(VORN_TRACE_PATH, {recording});
  EXPECT_THAT(listed.out, HasSubstr("Report(4) text \"thread 7\""));
  // The eight threads race each other in every run, recorded or replayed.
  for (int i = 0; i < 5; ++i) {
    const ToolResult replayed = replay({recording});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
    EXPECT_THAT(replayed.out, MatchesPattern("replayed [0-9]+ calls, identical\n"));
  }
}

// The recording cut short just after the module's first BulkFetch request: its answer is not there.
std::string cutAfterFirstFetch(const std::string& pcap) {
  static const std::string fetch = std::string("\x09\0\0\0BulkFetch", 13);
  size_t at = 24;  // the file header
  while (at + 16 <= pcap.size()) {
    uint32_t length = 0;
    std::memcpy(&length, pcap.data() + at + 8, 4);
    const size_t payload = at + 16;
    const size_t end = payload + length;
    if (end > pcap.size()) break;
    const bool fromRemote = length > 24 && pcap[payload + 3] == 1;
    if (fromRemote && pcap.compare(payload + 24, fetch.size(), fetch) == 0) return pcap.substr(0, end);
    at = end;
  }
  return {};
}

TEST_F(VornReplayTest, AServiceTheRecordingDoesNotHoldIsADivergenceNotAHang) {
  const std::string recording = record("whole", kSound, largeInput(10, 5), 0);
  const std::string cut = cutAfterFirstFetch(readFile(recording));
  ASSERT_FALSE(cut.empty());
  const std::string shortened = write("cut.pcap", cut);

  const ToolResult replayed = replay({shortened});
  EXPECT_EQ(replayed.exitCode, 1) << replayed.out << replayed.err;
  EXPECT_THAT(replayed.out, MatchesPattern("first divergence in call [0-9]+ vorn_component_bulkFetch: "
                                           "the recording holds no answer to BulkFetch\n"
                                           "  recorded: nothing\n  replayed: nothing\n"));
}

TEST_F(VornReplayTest, ACtrlCWhileTheModuleRunsIsSentAgainWhileItRuns) {
  // The module waits inside vorn_component_beginExecution until a cancellation comes (10 s at most).
  const std::string recording = scratch("ctrl-c.pcap");
  ToolProcess process({"--input", vorn::test::kData + "/people.csv", "--component", "block-until-cancel",
                       "--trace", "--record", recording, vorn::test::kModule});
  ASSERT_TRUE(process.waitForError("call: vorn_component_beginExecution\n"));
  process.requestStop(StopRequest::kInterrupt);
  const ToolResult run = process.finish();
  ASSERT_EQ(run.exitCode, 6) << run.err;

  const ToolResult replayed = replay({recording});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_THAT(replayed.out, MatchesPattern("replayed [0-9]+ calls, identical\n"));
  EXPECT_EQ(replayed.err, "");

  // The cancellation stands inside the call it came during.
  const ToolResult listed = tool(VORN_TRACE_PATH, {recording});
  EXPECT_THAT(listed.out, HasSubstr("async_toremote      vorn_component_cancelExecution(0) status 0\n"));
  const ToolResult json =
      tool(VORN_TRACE_PATH, {"--json", "--call", "vorn_component_beginExecution", recording});
  EXPECT_THAT(
      json.out,
      HasSubstr("\"channel\":\"async_toremote\",\"from\":\"host\",\"depth\":0,\"type\":\"request\","
                "\"name\":\"vorn_component_cancelExecution\",\"during\":\"vorn_component_beginExecution\""));
}

TEST_F(VornReplayTest, ProgressReportsMayComeInAnyNumberWhileTheDataMustComeAsRecorded) {
  // The sound module reports every 100 rows; its chatty build also at the end of every fetch.
  const std::string input = largeInput(2500, -1);
  const std::string sound = record("sound", kSound, input, 0);
  const std::string chatty = record("chatty", VORN_CHECK_MODULE_PROGRESS_OFTEN_PATH, input, 0);
  struct Case {
    std::string recording;
    std::string module;
    int exitCode;
    std::string says;
  };
  const std::vector<Case> cases = {
      {sound, VORN_CHECK_MODULE_PROGRESS_OFTEN_PATH, 0, "calls, identical\n"},
      {chatty, kSound, 0, "calls, identical\n"},
      // Fewer progress reports, and a row lost: the rows are what diverges.
      {chatty, VORN_CHECK_MODULE_FETCH_COUNT_PATH, 1,
       " vorn_component_bulkFetch: the module's message differs\n"},
  };
  for (const Case& c : cases) {
    const ToolResult replayed = replay({c.recording, c.module});
    EXPECT_EQ(replayed.exitCode, c.exitCode) << c.module << ": " << replayed.out << replayed.err;
    EXPECT_THAT(replayed.out, HasSubstr(c.says)) << c.module;
  }
}

// The recording with the text of the module's first Report that holds `from` replaced, byte for
// byte, by `to`; without `to`, that Report and the host's answer to it are taken out.
std::string withReport(const std::string& pcap, const std::string& from,
                       const std::optional<std::string>& to) {
  std::string edited = pcap;
  std::optional<std::pair<size_t, size_t>> report;  // where the Report's record starts, and its size
  size_t at = 24;                                   // the file header
  while (at + 16 <= edited.size()) {
    uint32_t length = 0;
    std::memcpy(&length, edited.data() + at + 8, 4);
    const size_t payload = at + 16;
    // Channel 2 (async_fromremote); direction 1 from the remote, 0 the host's answer.
    const bool fromRemote = length > 24 && edited[payload + 2] == 2 && edited[payload + 3] == 1;
    const bool answer = length > 24 && edited[payload + 2] == 2 && edited[payload + 3] == 0;
    if (report && answer) return edited.erase(at, 16 + length).erase(report->first, report->second);
    const size_t found = fromRemote && !report ? edited.find(from, payload + 24) : std::string::npos;
    if (found != std::string::npos && found < payload + length) {
      if (to) return edited.replace(found, from.size(), *to);
      report = std::make_pair(at, 16 + length);
    }
    at = payload + length;
  }
  return {};
}

TEST_F(VornReplayTest, AReportOfFreeTextMustComeAsRecordedAProgressCountNeedNot) {
  const std::string recording = scratch("reports.pcap");
  const ToolResult run =
      runModule("rows 1 cols 1\n" + vorn::test::outputModel(1),
                {"--record", recording, "--quiet", "--request", "Report 1/?", "--request", "Report hello"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(replay({recording}).exitCode, 0);
  struct Case {
    std::string from;
    std::optional<std::string> to;
    int exitCode;
  };
  const Case cases[] = {
      // Another count, or one the recording does not hold at all (it is answered as "hello" was).
      {"1/?", "7/?", 0},
      {"1/?", std::nullopt, 0},
      // Free text that differs, or that the recording does not hold.
      {"hello", "hallo", 1},
      {"hello", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to.value_or("(taken out)"));
    const std::string edited = withReport(readFile(recording), c.from, c.to);
    ASSERT_FALSE(edited.empty());
    const ToolResult replayed = replay({write("edited.pcap", edited)});
    EXPECT_EQ(replayed.exitCode, c.exitCode) << replayed.out << replayed.err;
    if (c.exitCode != 0) {
      EXPECT_THAT(replayed.out, MatchesPattern("first divergence in call [0-9]+ vorn_component_request: .*"));
      EXPECT_THAT(replayed.out, HasSubstr("Report(4) text \"" + c.from + "\""));
    }
  }
}

TEST_F(VornReplayTest, ANonRecordingAndAMissingFileAreRefusedNamingTheFile) {
  const std::string text = write("not.pcap", "id,name\n1,a\n");
  for (const std::string& path : {text, scratch("missing.pcap")}) {
    const ToolResult replayed = replay({path});
    EXPECT_EQ(replayed.exitCode, 1) << path;
    EXPECT_THAT(replayed.err, StartsWith("vorn-replay: ")) << path;
    EXPECT_THAT(replayed.err, HasSubstr(path)) << path;
    EXPECT_EQ(replayed.out, "") << path;
  }
  EXPECT_EQ(replay({}).exitCode, 2);
}

}  // namespace
