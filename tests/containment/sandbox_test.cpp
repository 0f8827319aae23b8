// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The sandbox end to end: a sandboxed module reads only what is allowed and writes only where it is
// allowed, opens no socket unless allowed, cannot signal or trace its host yet may signal its own
// children; a module without the sandbox can do each of these, so the sandbox is what refuses them.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "containment/kernel_support.h"
#include "containment_fixture.h"
#include "support/scratch_folder.h"
#include "vorn/host/session_error.h"

namespace {

using ::testing::HasSubstr;
using vorn::HostSession;
using vorn::SandboxOptions;
using vorn::SessionOptions;
using vorn::test::ContainmentTest;
using vorn::test::ScratchFolder;

class SandboxTest : public ContainmentTest {
 protected:
  void SetUp() override {
    if (Remote::KernelSupport::landlockAbi() < Remote::KernelSupport::kLandlockFilesystem ||
        !Remote::KernelSupport::seccompFilters())
      GTEST_SKIP() << "this kernel cannot apply the whole sandbox";
    ASSERT_FALSE(readable_.path().empty());
    ASSERT_FALSE(writable_.path().empty());
    ASSERT_FALSE(elsewhere_.path().empty());
    readableFile_ = readable_.write("in/data.txt", "allowed");
    secretFile_ = elsewhere_.write("secret.txt", "not for the module");
  }

  std::unique_ptr<HostSession> startSandboxed(bool network = false) {
    SessionOptions options;
    SandboxOptions sandbox = moduleSandbox();
    sandbox.allowRead = {readable_.path()};
    sandbox.allowWrite = {writable_.path()};
    sandbox.allowNetwork = network;
    options.sandbox = sandbox;
    return startLoaded(options);
  }

  ScratchFolder readable_;
  ScratchFolder writable_;
  ScratchFolder elsewhere_;
  std::string readableFile_;
  std::string secretFile_;
};

// A TCP listener of the test's own on the loopback interface.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, 8) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(SandboxTest, TheModuleReadsAndWritesOnlyWhereItIsAllowed) {
  std::unique_ptr<HostSession> free = startLoaded(SessionOptions{});
  std::unique_ptr<HostSession> boxed = startSandboxed();
  const std::string written = writable_.path() + "/out.txt";
  const std::string outside = elsewhere_.path() + "/dropped.txt";
  struct Case {
    std::string command;
    std::string unconfined;  // the reply without the sandbox
    std::string sandboxed;   // and with it
  };
  const Case cases[] = {
      {"read-file " + readableFile_, "read-file ok bytes=7", "read-file ok bytes=7"},
      {"read-file " + secretFile_, "read-file ok bytes=18", "read-file errno=EACCES"},
      // The user's files and the system's configuration are outside too.
      {"read-file /etc/passwd", "read-file ok", "read-file errno=EACCES"},
      // The system's libraries are readable: the module may load what it links.
      {"read-file /usr/lib/os-release", "read-file ok", "read-file ok"},
      {"write-file " + written, "write-file ok", "write-file ok"},
      {"write-file " + readableFile_, "write-file ok", "write-file errno=EACCES"},
      {"write-file " + outside, "write-file ok", "write-file errno=EACCES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_THAT(ask(*boxed, c.command), HasSubstr(c.sandboxed));
    // Unconfined last, so that its writes do not make the sandboxed ones look refused or allowed.
    EXPECT_THAT(ask(*free, c.command), HasSubstr(c.unconfined));
  }
  std::ifstream file(written);
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "written");
  EXPECT_EQ(boxed->terminate(), 0);
}

TEST_F(SandboxTest, ASocketIsRefusedUnlessTheNetworkIsAllowed) {
  LoopbackListener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string command = "connect " + std::to_string(listener.port());
  EXPECT_EQ(ask(*startLoaded(SessionOptions{}), command), "connect ok");
  EXPECT_EQ(ask(*startSandboxed(false), command), "connect socket errno=EPERM");
  EXPECT_EQ(ask(*startSandboxed(true), command), "connect ok");
}

TEST_F(SandboxTest, TheModuleCannotSignalOrTraceItsHostButMaySignalItsOwnChildren) {
  std::unique_ptr<HostSession> free = startLoaded(SessionOptions{});
  std::unique_ptr<HostSession> boxed = startSandboxed();
  struct Case {
    const char* command;
    const char* unconfined;
    const char* sandboxed;
  };
  const Case cases[] = {
      {"signal-parent", "signal-parent ok", "signal-parent errno=EPERM"},
      {"signal-child", "signal-child ok", "signal-child ok"},
      {"trace-me", "trace-me ok", "trace-me errno=EPERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ask(*boxed, c.command), c.sandboxed);
  }
  // Asking to be traced leaves the remote traced by its host, which never waits for it: last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ask(*free, c.command), c.unconfined);
  }
  // Whatever the module tried, the remote still serves.
  EXPECT_EQ(ask(*boxed, "echo"), "echo length=4");
  EXPECT_EQ(boxed->terminate(), 0);
}

TEST_F(SandboxTest, AModuleOutsideTheAllowedPathsCannotBeLoaded) {
  SessionOptions options;
  SandboxOptions sandbox;
  sandbox.strict = true;  // no module folder allowed
  options.sandbox = sandbox;
  options.remotePath = VORN_REMOTE_PATH;
  std::unique_ptr<HostSession> session = HostSession::start(services_, options);
  const vorn::LoadResult load = session->defineTargetLibrary(VORN_TEST_MODULE_PATH);
  EXPECT_NE(load.result, 0u);
  EXPECT_THAT(load.failure, HasSubstr("ermission denied"));
  EXPECT_EQ(session->terminate(), 0);
}

}  // namespace
