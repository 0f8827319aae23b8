// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A session recorded with the real VornRemote and the test module: the file holds every message
// the tap saw, in order per channel, each decodable by the message catalogue, with the depth it had,
// the session's and the module's records, and never a password; the session record gives back the
// options the session ran with, odd paths included.

#include "vorn/host/session_recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/message_decoder.h"
#include "support/scratch_folder.h"
#include "support/test_platform.h"
#include "vorn/host/host_session.h"

namespace {

using ::testing::HasSubstr;

// Answers the module's calls with result 0 and the status it was given. The password answer is
// built from the requested name, so the tests know in advance the exact secret to look for.
class Services : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService, int32_t, int32_t status) override {
    return {0, "text", status};
  }
  vorn::ServiceAnswer password(int32_t, const std::string& name, int32_t status) override {
    return {0, "secret-for-" + name, status};
  }
  vorn::StatusAnswer report(int32_t, const std::string&, int32_t status) override { return {0, status}; }
};

// One message as the tap or the recording shows it. Time and depth are left out because the tap's
// callback isn't given them; with the equality, whole channel histories can be compared at once.
struct Seen {
  std::string channel;
  bool sentByHost;
  std::string bytes;
  bool operator==(const Seen& other) const {
    return channel == other.channel && sentByHost == other.sentByHost && bytes == other.bytes;
  }
};

// Binary mode keeps line-end translation from altering the bytes, both for searching a capture and
// for copying the module. A file that can't be opened gives an empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets the reader's exceptions through, whether the constructor or next() throws; the test on
// damaged files depends on that.
std::vector<vorn::RecordedEntry> readAll(const std::string& path) {
  vorn::RecordingReader reader(path);
  std::vector<vorn::RecordedEntry> entries;
  vorn::RecordedEntry entry;
  while (reader.next(entry)) entries.push_back(entry);
  return entries;
}

// GoogleTest builds a new fixture for each test, so the scratch folder isn't shared between tests
// that use the same file name.
class SessionRecordingTest : public ::testing::Test {
 protected:
  vorn::test::ScratchFolder folder;
  Services services;
};

TEST_F(SessionRecordingTest, TheFileHoldsWhatTheTapSawDecodableAndWithoutThePassword) {
  const std::string path = folder.path() + "/session.pcap";
  // The tap may be called from more than one thread, so the map is guarded. Messages are grouped
  // by channel because order is compared within a channel, not across channels.
  std::mutex mutex;
  std::map<std::string, std::vector<Seen>> tapped;
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.record = path;
  options.tap = [&](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    tapped[channel].push_back(Seen{channel, sent, std::string(reinterpret_cast<const char*>(bytes), n)});
  };
  // A text longer than one record holds travels in fragments.
  const std::string longText(3 * vorn::kRecordingFragment + 17, 'x');
  {
    // The session lives in its own block so that it is destroyed, and the recording finished,
    // before the file is read below.
    auto session = vorn::HostSession::start(services, options);
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    ASSERT_EQ(session->initialise(1).result, 0u);
    ASSERT_EQ(session->createComponent(2, "component").result, 0u);
    ASSERT_EQ(session->beginExecution(3, 4).result, 0u);
    session->request("GetPassword db 64");
    session->request("Report halfway");
    session->request("echo " + longText);
    session->getRequestReply(1024);
    session->cancelExecution();
    session->terminate();
  }

  const std::string raw = fileText(path);
  // Searched in the file's bytes, whatever the reader makes of them.
  EXPECT_EQ(raw.find("secret-for-db"), std::string::npos) << "the password reached the recording";
  // Shows that the search above means something: an empty or unreadable file would also lack the
  // password.
  EXPECT_NE(raw.find("GetPassword"), std::string::npos);

  const std::vector<vorn::RecordedEntry> entries = readAll(path);
  // The session record, the module record and at least one message; the fixed indexes below need
  // the first two.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, vorn::RecordKind::Session);
  EXPECT_THAT(entries[0].bytes, HasSubstr("program vorn-host "));
  EXPECT_THAT(entries[0].bytes, HasSubstr(std::string("remote ") + VORN_REMOTE_PATH + "\n"));
  // 1024 * 1024, the size used when the options don't set one.
  EXPECT_THAT(entries[0].bytes, HasSubstr("mainSegmentSize 1048576\n"));
  EXPECT_EQ(entries[1].kind, vorn::RecordKind::Module);
  EXPECT_EQ(entries[1].bytes, std::string("path ") + VORN_TEST_MODULE_PATH + "\nsha256 " +
                                  vorn::test::systemSha256(VORN_TEST_MODULE_PATH) + "\n");

  std::map<std::string, std::vector<Seen>> recorded;
  // One decoder takes the messages of all channels in file order, and the depth it works out is
  // checked against the recorded one.
  Remote::MessageDecoder decoder;
  bool passwordAtDepthOne = false, reportSeen = false, longTextWhole = false;
  uint64_t lastTime = 0;
  // Starts after the session and module records; from here on, a record of another kind ends the
  // test.
  for (size_t i = 2; i < entries.size(); ++i) {
    const vorn::RecordedEntry& entry = entries[i];
    ASSERT_EQ(entry.kind, vorn::RecordKind::Message);
    // Time may stand still between two messages but not run backwards, in file order across the
    // channels.
    EXPECT_GE(entry.nanoseconds, lastTime);
    lastTime = entry.nanoseconds;
    recorded[entry.channel].push_back(Seen{entry.channel, entry.sentByHost, entry.bytes});
    const Remote::DecodedMessage message =
        decoder.decode(entry.channel, reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                       static_cast<uint32_t>(entry.bytes.size()));
    SCOPED_TRACE(Remote::describeMessage(message));
    EXPECT_TRUE(message.known);
    EXPECT_FALSE(message.malformed);
    EXPECT_EQ(message.depth, entry.depth);
    // The module asks for the password while the host's own request is still being served, so the
    // call sits one level deep.
    if (message.name == "GetPassword" && !message.reply) passwordAtDepthOne = entry.depth == 1;
    if (message.name == "Report" && !message.reply) reportSeen = entry.channel == "async_fromremote";
    if (message.name == "vorn_component_request" && !message.reply && !message.arguments.empty()) {
      // Keeps an earlier match, since the other component requests, such as "Report halfway",
      // don't match and would reset the flag. A match needs the text joined again from its
      // fragments: 3 full ones and 17 bytes over, plus "echo ".
      longTextWhole = longTextWhole || message.arguments[0].bytes == "echo " + longText;
    }
  }
  EXPECT_TRUE(passwordAtDepthOne);
  EXPECT_TRUE(reportSeen);
  EXPECT_TRUE(longTextWhole);
  // Compares channels, directions, bytes and order in one step. It has to come before the lookup
  // below, because operator[] adds an empty entry for a missing channel.
  EXPECT_EQ(recorded, tapped);
  // Guards against both maps lacking this channel, which the comparison above would accept.
  EXPECT_EQ(recorded["async_toremote"].size(), 2u);
}

#ifndef _WIN32
// POSIX only: its options hold the sandbox and the open-file limit, which a Windows session refuses.
TEST_F(SessionRecordingTest, TheSessionRecordGivesBackTheOptionsOddPathsIncluded) {
  // A module whose path holds a backslash and a line break, copied from the test module.
  const std::string module = folder.path() + "/odd\\name\nmodule.so";
  { std::ofstream(module, std::ios::binary) << fileText(VORN_TEST_MODULE_PATH); }
  const std::string path = folder.path() + "/session.pcap";
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.record = path;
  // Differs from the 1048576 that a session uses by default, so a reader that merely returned
  // defaults would fail.
  options.mainSegmentSize = 4096;
  options.asyncFromRemoteMaxMessageSize = 100000;
  // Neither this nor the 2500 ms below is a whole number of seconds, so a record rounded to
  // seconds would show.
  options.callDeadline = std::chrono::milliseconds(123456);
  options.cancelDeadline = std::chrono::milliseconds(2500);
  // No memory limit: a sanitized remote maps more address space than any figure a test would give.
  vorn::ResourceLimits limits;
  limits.openFiles = 200;
  limits.coreFiles = true;
  limits.cpuTime = std::chrono::seconds(600);
  options.limits = limits;
  vorn::SandboxOptions sandbox;
  sandbox.module = module;
  // Two entries, one with a backslash, check that the list comes back in order and that the
  // backslash survives.
  sandbox.allowRead = {folder.path(), folder.path() + "/a\\b"};
  sandbox.allowWrite = {folder.path() + "/out"};
  options.sandbox = sandbox;
  {
    auto session = vorn::HostSession::start(services, options);
    // Naming the library is enough to get the module record, so the component is never initialised
    // or run.
    ASSERT_EQ(session->defineTargetLibrary(module).result, 0u);
    session->terminate();
  }
  const std::vector<vorn::RecordedEntry> entries = readAll(path);
  ASSERT_GE(entries.size(), 2u);
  const vorn::RecordedSession recorded = vorn::readSessionRecord(entries[0].bytes);
  EXPECT_EQ(recorded.program, std::string("vorn-host ") + VORN_PROJECT_VERSION);
  EXPECT_EQ(recorded.remote, VORN_REMOTE_PATH);
  // No line of the record was left over as unreadable.
  EXPECT_TRUE(recorded.unread.empty());
  const vorn::SessionOptions& back = recorded.options;
  EXPECT_EQ(back.mainSegmentSize, 4096u);
  // Left unset above, so this checks that a default value also makes the round trip; the same
  // holds for exitDeadline.
  EXPECT_EQ(back.asyncToRemoteSegmentSize, options.asyncToRemoteSegmentSize);
  EXPECT_EQ(back.asyncFromRemoteMaxMessageSize, 100000u);
  EXPECT_EQ(back.callDeadline, options.callDeadline);
  EXPECT_EQ(back.cancelDeadline, options.cancelDeadline);
  EXPECT_EQ(back.exitDeadline, options.exitDeadline);
  ASSERT_TRUE(back.limits.has_value());
  EXPECT_EQ(back.limits->openFiles, limits.openFiles);
  EXPECT_EQ(back.limits->cpuTime, limits.cpuTime);
  // A limit that wasn't set must come back as absent, not as zero or some other figure.
  EXPECT_FALSE(back.limits->memoryBytes.has_value());
  EXPECT_FALSE(back.limits->threads.has_value());
  EXPECT_TRUE(back.limits->coreFiles);
  ASSERT_TRUE(back.sandbox.has_value());
  EXPECT_EQ(back.sandbox->module, module);
  EXPECT_EQ(back.sandbox->allowRead, sandbox.allowRead);
  EXPECT_EQ(back.sandbox->allowWrite, sandbox.allowWrite);
  EXPECT_FALSE(back.sandbox->allowNetwork);
  // The module record names the odd path whole, on one line.
  ASSERT_EQ(entries[1].kind, vorn::RecordKind::Module);
  // The two line ends of the path and sha256 lines. The line break inside the path must be
  // escaped; written raw, it would make the count 3.
  EXPECT_EQ(std::count(entries[1].bytes.begin(), entries[1].bytes.end(), '\n'), 2);
  const auto lines = vorn::recordLines(entries[1].bytes);
  ASSERT_EQ(lines.size(), 2u);
  // recordLines() undoes the escaping, so the backslash and line break are back in the value.
  EXPECT_EQ(lines[0], std::make_pair(std::string("path"), module));
}
#endif  // _WIN32

TEST_F(SessionRecordingTest, ASessionRecordWithoutUsableValuesSaysWhatItCouldNotRead) {
  // A record's text, the lines expected back as unread in their order, and whether limits should
  // be present afterwards.
  struct Case {
    const char* text;
    std::vector<std::string> unread;
    bool limits;
  };
  // In the first case "limits set" has no limit lines after it, so it is itself reported and no
  // limits result. In the second, limits are present although both values are unusable:
  // 99999999999 is above 4294967295, the largest 32-bit number, and "maybe" is no boolean. The
  // unknown futureKey is passed over without being listed.
  const Case cases[] = {
      // The recorder of an earlier version named no limits.
      {"limits set\nsandbox none\n", {"limits set"}, false},
      {"mainSegmentSize 12x\ncallDeadlineMs -5\nlimits set\nlimits.openFiles 99999999999\n"
       "limits.coreFiles maybe\nfutureKey 1\n",
       {"mainSegmentSize 12x", "callDeadlineMs -5", "limits.openFiles 99999999999", "limits.coreFiles maybe"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const vorn::RecordedSession recorded = vorn::readSessionRecord(c.text);
    EXPECT_EQ(recorded.unread, c.unread);
    EXPECT_EQ(recorded.options.limits.has_value(), c.limits);
    EXPECT_FALSE(recorded.options.sandbox.has_value());
    // A value that can't be read leaves the default in place: "12x" does not become 12.
    EXPECT_EQ(recorded.options.mainSegmentSize, vorn::SessionOptions{}.mainSegmentSize);
    EXPECT_EQ(recorded.options.callDeadline, vorn::SessionOptions{}.callDeadline);
  }
  // The limits that only a record shows here: beyond 32 bits, and the threads.
  const vorn::RecordedSession big = vorn::readSessionRecord(
      "limits set\nlimits.memoryBytes 8589934592\nlimits.threads 7\nlimits.coreFiles false\n");
  ASSERT_TRUE(big.options.limits.has_value());
  // 8 * 2^30 = 8589934592, which a 32-bit field could not hold.
  EXPECT_EQ(big.options.limits->memoryBytes, uint64_t{8} << 30);
  EXPECT_EQ(big.options.limits->threads, 7u);
  EXPECT_TRUE(big.unread.empty());
}

TEST_F(SessionRecordingTest, AFileThatCannotBeWrittenRefusesTheSession) {
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.record = folder.path() + "/no/such/folder/session.pcap";
  try {
    vorn::HostSession::start(services, options);
    // FAIL() records the failure and returns rather than throwing, so the handler below can't
    // mistake it for the expected error.
    FAIL() << "the session started";
  } catch (const vorn::SessionError& e) {
    EXPECT_EQ(e.kind(), vorn::SessionError::Kind::Unavailable);
    EXPECT_THAT(e.what(), HasSubstr("session.pcap"));
  }
}

TEST_F(SessionRecordingTest, AFileOfAnotherKindOrCutShortIsRefusedWithItsName) {
  const std::string path = folder.path() + "/session.pcap";
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.record = path;
  {
    auto session = vorn::HostSession::start(services, options);
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    // With "echo " in front, the text is longer than two full fragments, so the recording has a
    // fragmented message to cut into.
    session->request("echo " + std::string(2 * vorn::kRecordingFragment, 'y'));
  }
  const std::string whole = fileText(path);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The second case drops half a fragment's length from the end of a good file, so its header and
  // early records still read well and the fault appears only in the last ones.
  const Case cases[] = {
      {"not a capture", "plain text, not a capture at all"},
      {"cut inside a message's fragments", whole.substr(0, whole.size() - vorn::kRecordingFragment / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = folder.path() + "/damaged.pcap";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(damaged, std::ios::binary) << c.bytes;
    try {
      readAll(damaged);
      FAIL() << "read without complaint";
    } catch (const std::runtime_error& e) {
      // The error must name the file, so that a user with several recordings can tell which one
      // was refused.
      EXPECT_THAT(e.what(), HasSubstr("damaged.pcap"));
    }
  }
}

}  // namespace
