// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The containment check on real modules in a real checking remote: each thing a module reaches
// outside itself (a file outside its folder, a TCP connection to a listener of this test, a
// process, a signal to another process) is reported under its own kind and nowhere else, the call
// still does what it did unwatched, and --forbid fails the run for that kind alone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "check/checker_process.h"
#include "support/scratch_folder.h"

namespace vorn::test {
namespace {

const char* const kKinds[] = {"files", "network", "processes", "threads", "signals", "tracing"};

// A TCP listener on 127.0.0.1 at a port the kernel picks.
class Listener {
 public:
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // Whether a connection is waiting (the module's connect went through), waiting up to 10 s.
  bool connected() const {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 10000) == 1;
  }

 private:
  int fd_;
  int port_ = 0;
};

// The text the check's note gives for `kind`: from "kind: " to the next "; ".
std::string reported(const std::string& out, const std::string& kind) {
  const std::string key = "; " + kind + ": ";
  size_t at = out.find(kind == "files" ? "containment" : key);
  if (at == std::string::npos) return "(absent)";
  at = kind == "files" ? out.find("files: ", at) + 7 : at + key.size();
  return out.substr(at, out.find("; ", at) - at);
}

struct Reach {
  const char* name;
  const char* kind;      // the one kind reported; null: none
  std::string text;      // the component text that makes the module do it
  std::string expected;  // what the note says for that kind
};

class ContainmentCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CheckerResult probe = runChecker({"--only", "containment", VORN_CHECK_MODULE_SOUND_PATH});
    if (probe.out.find("did not watch") != std::string::npos) GTEST_SKIP() << probe.out;
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_NE(listener_.port(), 0);
    outside_ = scratch_.write("outside.txt", "not the module's");
  }

  // Runs the containment check alone, with `extra` options, and checks every kind's text.
  CheckerResult run(const Reach& reach, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--level", "1", "--seed", "3", "--only", "containment"};
    if (!reach.text.empty()) args.insert(args.end(), {"--component", reach.text});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(reach.text.empty() ? VORN_CHECK_MODULE_SOUND_PATH : VORN_CHECK_MODULE_REACH_PATH);
    const CheckerResult result = runChecker(args);
    for (const char* kind : kKinds) {
      const bool touched = reach.kind != nullptr && kind == std::string(reach.kind);
      EXPECT_EQ(reported(result.out, kind), touched ? reach.expected : "none") << kind << "\n" << result.out;
    }
    return result;
  }

  std::vector<Reach> cases() const {
    const std::string port = std::to_string(listener_.port());
    return {
        {"Nothing", nullptr, "", ""},
        {"ReadOutside", "files", "read:" + outside_, "read " + outside_},
        {"WriteOutside", "files", "write:" + scratch_.path() + "/written.txt",
         "write " + scratch_.path() + "/written.txt"},
        {"ConnectToListener", "network", "connect:" + port, "socket inet stream, connect 127.0.0.1:" + port},
        {"Fork", "processes", "fork", "1 started"},
        {"SignalThisTest", "signals", "signal:" + std::to_string(::getpid()),
         "process " + std::to_string(::getpid()) + " signal 0"},
    };
  }

  ScratchFolder scratch_;
  Listener listener_;
  std::string outside_;
};

TEST_F(ContainmentCheckTest, ReportsEachReachUnderItsKindAndPassesUnlessForbidden) {
  for (const Reach& reach : cases()) {
    SCOPED_TRACE(reach.name);
    const CheckerResult informed = run(reach, {});
    EXPECT_EQ(informed.exitCode, 0) << informed.out << informed.err;
    EXPECT_EQ(informed.outcome("containment"), "PASS");

    // Forbidding every other kind changes nothing; forbidding this one fails the check.
    std::vector<std::string> others;
    for (const char* kind : kKinds) {
      if (reach.kind == nullptr || kind != std::string(reach.kind))
        others.insert(others.end(), {"--forbid", kind});
    }
    const CheckerResult allowed = run(reach, others);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
    if (reach.kind == nullptr) continue;
    const CheckerResult forbidden = run(reach, {"--forbid", reach.kind});
    EXPECT_EQ(forbidden.exitCode, 1) << forbidden.out << forbidden.err;
    EXPECT_NE(forbidden.out.find("which --forbid " + std::string(reach.kind) + " does not allow"),
              std::string::npos)
        << forbidden.out;
  }
}

TEST_F(ContainmentCheckTest, WatchedCallsStillDoWhatTheyDo) {
  const std::vector<Reach> all = cases();
  for (const Reach& reach : all) {
    if (reach.name == std::string("ConnectToListener") || reach.name == std::string("WriteOutside"))
      run(reach, {});
  }
  EXPECT_TRUE(listener_.connected());
  EXPECT_TRUE(std::filesystem::exists(scratch_.path() + "/written.txt"));
}

}  // namespace
}  // namespace vorn::test
