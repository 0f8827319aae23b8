// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The capture dissector (tools/dissector/vorn.lua) run through tshark on sessions that vorn-run
// recorded from an example: every message decoded with its name, handler, result and arguments,
// requests and replies paired as vorn-trace pairs them, and a message split over records joined.
// Skipped, with the reason, where tshark or its Lua support is missing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "vorn_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorn::test::kData;
using vorn::test::ToolLaunch;
using vorn::test::ToolProcess;
using vorn::test::ToolResult;
using vorn::test::VornRunTest;

// tshark warns on standard error when it runs as root; Lua scripts still load (docs/debugging.md).
// Every other line on standard error is a fault: a Lua error is reported there and nowhere else.
const std::string kRootWarning = "Running as user \"root\" and group \"root\". This could be dangerous.";

std::string findInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    struct stat info {};
    if (!folder.empty() && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return "";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) out.push_back(field);
  if (!line.empty() && line.back() == separator) out.emplace_back();
  return out;
}

// One frame as the dissector's fields give it.
struct Frame {
  std::string type, name, handler, result;
  std::vector<std::string> arguments;
};

class DissectorTest : public VornRunTest {
 protected:
  void SetUp() override {
    // The scratch folder and the watchdog first: without them the files would go to "/".
    VornRunTest::SetUp();
    if (HasFatalFailure()) return;
    tshark_ = findInPath("tshark");
    if (tshark_.empty())
      GTEST_SKIP() << "tshark is not installed (Debian package tshark; make deps installs it)";
    const ToolResult version = tshark({"-v"});
    if (version.out.find("with Lua") == std::string::npos)
      GTEST_SKIP() << "this tshark is built without Lua: " << lines(version.out).front();
  }

  ToolResult tshark(std::vector<std::string> args) {
    ToolLaunch launch;
    launch.program = tshark_;
    // Its own configuration folder, so that no personal profile or plugin of the machine's user
    // takes part.
    launch.environment = {"HOME=" + dir_};
    return ToolProcess::run(args, "", launch);
  }

  // Every frame of `recording`, decoded by the dissector.
  std::vector<Frame> dissect(const std::string& recording) {
    const ToolResult run = tshark({"-X", std::string("lua_script:") + VORN_DISSECTOR_SCRIPT,
                                   "-r", recording,
                                   "-T", "fields",
                                   "-E", "separator=/t",
                                   "-E", "aggregator=\x1f",
                                   "-e", "vorn.type",
                                   "-e", "vorn.name",
                                   "-e", "vorn.handler",
                                   "-e", "vorn.result",
                                   "-e", "vorn.arg"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& line : lines(run.err))
      EXPECT_EQ(line, kRootWarning) << "tshark said: " << run.err;
    std::vector<Frame> frames;
    for (const std::string& line : lines(run.out)) {
      std::vector<std::string> fields = split(line, '\t');
      fields.resize(5);
      frames.push_back(Frame{fields[0], fields[1], fields[2], fields[3],
                             fields[4].empty() ? std::vector<std::string>{} : split(fields[4], '\x1f')});
    }
    return frames;
  }

  // The frames the dissector marked malformed or unknown.
  std::string flagged(const std::string& recording) {
    return tshark({"-X", std::string("lua_script:") + VORN_DISSECTOR_SCRIPT, "-r", recording, "-Y",
                   "_ws.expert", "-T", "fields", "-e", "frame.number", "-e", "_ws.expert.message"})
        .out;
  }

  std::string tshark_;
};

// Little-endian bytes of a 16- or 32-bit number, and a recording file of message records on main.
std::string le(uint32_t value, int bytes = 4) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
  return out;
}
std::string wireString(const std::string& text) { return le(static_cast<uint32_t>(text.size())) + text; }
std::string recordingOf(const std::vector<std::string>& messages) {
  std::string file = le(0xa1b2c3d4) + le(2, 2) + le(4, 2) + le(0) + le(0) + le(262144) + le(147);
  for (const std::string& message : messages) {
    const std::string header =
        std::string(4, '\0') + le(0) + le(0) + le(0) + le(static_cast<uint32_t>(message.size())) + le(0);
    const std::string data = std::string(1, '\1') + header.substr(1) + message;
    file += le(0) + le(0) + le(static_cast<uint32_t>(data.size())) + le(static_cast<uint32_t>(data.size())) +
            data;
  }
  return file;
}

const Frame* findFrame(const std::vector<Frame>& frames, const std::string& type, const std::string& name) {
  for (const Frame& frame : frames)
    if (frame.type == type && frame.name == name) return &frame;
  return nullptr;
}

TEST_F(DissectorTest, ARecordedSessionOpensWithEveryCallAndArgumentDecoded) {
  const std::string recording = scratch("upper.pcap");
  const ToolResult run =
      ToolProcess::run({"--record", recording, "--quiet", "--param", "columns=name,city", "--input",
                        kData + "/people.csv", VORN_EXAMPLE_UPPER_COLUMNS_PATH});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<Frame> frames = dissect(recording);
  ASSERT_GE(frames.size(), 3u);
  // The session and module records carry no message.
  EXPECT_EQ(frames[0].type, "");
  EXPECT_EQ(frames[1].type, "");
  EXPECT_EQ(flagged(recording), "");

  // Every message in the order vorn-trace lists it, each reply paired with the same request.
  ToolLaunch launch;
  launch.program = VORN_TRACE_PATH;
  launch.textOutput = true;
  const ToolResult json = ToolProcess::run({"--json", recording}, "", launch);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::vector<std::string> traced, dissected;
  for (const std::string& object : lines(json.out)) {
    const size_t type = object.find("\"type\":\"");
    if (type == std::string::npos) continue;
    const size_t name = object.find("\"name\":\"", type);
    ASSERT_NE(name, std::string::npos) << object;
    traced.push_back(object.substr(type + 8, object.find('"', type + 8) - type - 8) + " " +
                     object.substr(name + 8, object.find('"', name + 8) - name - 8));
  }
  for (const Frame& frame : frames)
    if (!frame.type.empty()) dissected.push_back(frame.type + " " + frame.name);
  EXPECT_EQ(dissected, traced);

  // Arguments of each kind, in request and in reply form.
  struct Case {
    std::string type, name, handler, result;
    std::vector<std::string> arguments;  // each the start of the argument's description
  };
  const std::string module = VORN_EXAMPLE_UPPER_COLUMNS_PATH;
  const std::vector<Case> cases = {
      {"request", "_define_target_library", "0", "", {"text \"" + module + "\"", "text \"\"", "flag false"}},
      {"request", "vorn_initialise", "0", "", {"int 1", "status 0"}},
      {"request", "vorn_component_getDataModel", "0", "", {"int 0", "buffer capacity ", "status 0"}},
      {"request", "GetParameters", "2", "", {"buffer capacity 4096", "status 0"}},
      {"reply",
       "GetParameters",
       "",
       "0",
       {"buffer size 72 \"<Parameters><Parameter name=\\\"columns\\\">name,city</Parameter>", "status 0"}},
      {"request", "vorn_component_bulkFetch", "0", "", {"uint ", "block", "uint 0", "uint 0", "status 0"}},
      {"reply",
       "vorn_component_bulkFetch",
       "",
       "0",
       {"uint ", "block 12 [\"1\", \"ANN\", null, \"null city\", \"2\", \"\", \"OSLO\", \"empty name\", ...]",
        "uint 4", "uint 3", "status 0"}},
      {"request", "Report", "4", "", {"text \"3/?\"", "status 0"}},
      {"reply", "TERMINATE", "", "", {}},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.type + " " + expected.name);
    const Frame* frame = findFrame(frames, expected.type, expected.name);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->handler, expected.handler);
    EXPECT_EQ(frame->result, expected.result);
    ASSERT_EQ(frame->arguments.size(), expected.arguments.size());
    for (size_t i = 0; i < expected.arguments.size(); ++i)
      EXPECT_THAT(frame->arguments[i], StartsWith(expected.arguments[i]));
  }
}

TEST_F(DissectorTest, AMessageSplitOverRecordsIsJoinedAndDecodedAtItsLastRecord) {
  // A value far beyond one record's 65536 bytes makes the fetch replies span records.
  const std::string input = write("long.csv", "id,name\n1," + std::string(70000, 'x') + "\n");
  const std::string recording = scratch("long.pcap");
  const ToolResult run = ToolProcess::run({"--record", recording, "--quiet", "--param", "columns=name",
                                           "--input", input, VORN_EXAMPLE_UPPER_COLUMNS_PATH});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<Frame> frames = dissect(recording);
  EXPECT_EQ(flagged(recording), "");
  const Frame* service = findFrame(frames, "reply", "BulkFetch");
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->arguments.size(), 5u);
  EXPECT_THAT(service->arguments[1],
              StartsWith("block 2 [\"1\", \"" + std::string(64, 'x') + "\"... (70000 bytes)]"));
  const Frame* call = findFrame(frames, "reply", "vorn_component_bulkFetch");
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->arguments.size(), 5u);
  EXPECT_THAT(call->arguments[1],
              StartsWith("block 2 [\"1\", \"" + std::string(64, 'X') + "\"... (70000 bytes)]"));
  // The records before a message's last carry no decoded message; the recording holds some.
  size_t parts = 0;
  for (const Frame& frame : frames) parts += frame.type.empty() ? 1 : 0;
  EXPECT_GT(parts, 2u);  // beyond the session and module records
}

TEST_F(DissectorTest, MessagesThatDoNotFitTheirFieldsAreFlaggedAndNeverStopTheDissector) {
  const std::string cut = wireString("vorn_initialise") + le(0) + "\x01";  // its first integer cut short
  const std::vector<std::string> messages = {
      wireString("no_such_message") + le(0),                   // 1: unknown
      cut,                                                     // 2: malformed
      wireString("return") + le(0) + le(1) + le(0) + "extra",  // 3: answers frame 2, too long
      le(0xfffffff0) + "x",                                    // 4: a name longer than the message
      wireString("vorn_component_bulkFetch") + le(0) + le(1) + le(0) + le(0) + le(0),
      wireString("return") + le(0) + le(1) + le(0xffffffff),  // 6: a block count beyond the message
      wireString("vorn_initialise") + le(0) + le(1) + le(0),  // 7: sound, after all the others
  };
  const std::string recording = write("bad.pcap", recordingOf(messages));
  const std::vector<Frame> frames = dissect(recording);
  ASSERT_EQ(frames.size(), messages.size());
  EXPECT_EQ(frames[2].name, "vorn_initialise");
  EXPECT_EQ(frames[5].name, "vorn_component_bulkFetch");
  EXPECT_EQ(frames[6].arguments, (std::vector<std::string>{"int 1", "status 0"}));
  const std::vector<std::string> listed = lines(flagged(recording));
  EXPECT_EQ(listed, (std::vector<std::string>{"1\tMessage the catalogue does not describe",
                                              "2\tMalformed message", "3\tMalformed message",
                                              "4\trequest cut short", "6\tMalformed message"}));
}

}  // namespace
