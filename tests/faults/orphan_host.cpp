// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "orphan_host.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "support/child_mode.h"
#include "support/test_platform.h"
#include "support/time_scale.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"

namespace vorn::test {
namespace {

// Drives one session from a child process up to a request that is meant not to return. Data leaves
// on two paths: the main routine prints the process ids and base name itself, while the module's
// report comes back through the services object, which prints its text.
constexpr std::chrono::seconds kLifetime{60 * kTimeScale};

// Tells the test when the module's report arrives: the module is then about to block.
class AnnouncingServices : public HostServices {
 public:
  StatusAnswer report(int32_t, const std::string& data, int32_t status) override {
    std::printf("%s\n", data.c_str());
    // Without the flush the line could stay in the buffer of a redirected stdout, and the reader
    // would wait for it in vain.
    std::fflush(stdout);
    return {0, status};
  }
};

int runOrphanHost(int, char**) {
  endAfter(kLifetime);
  AnnouncingServices services;
  SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  try {
    std::unique_ptr<HostSession> session = HostSession::start(services, options);
    // The order matters, and || stops at the first non-zero result, so no step runs after a failed
    // one.
    if (session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result != 0 ||
        session->initialise(1).result != 0 || session->createComponent(2, "").result != 0 ||
        session->beginExecution(3, 4).result != 0 || session->request("spawn-helper").result != 0) {
      std::fprintf(stderr, "orphan host: the module did not start\n");
      return 1;
    }
    // For "helper pid=42" the substr below prints "42"; without a '=', npos + 1 wraps to 0 and the
    // whole reply is printed.
    const std::string helper = session->getRequestReply(256).bytes;  // "helper pid=N"
    std::printf("%d %s %s\n", session->remotePid(), session->baseName().c_str(),
                helper.substr(helper.find('=') + 1).c_str());
    std::fflush(stdout);
    session->request("Report blocking\nhang");
    std::fprintf(stderr, "orphan host: the blocking request returned\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orphan host: %s\n", error.what());
  }
  // Both a returned request and an exception end here, so either counts as failure.
  return 1;
}

const bool registered = registerChildMode(kOrphanHostMode, &runOrphanHost);

}  // namespace
}  // namespace vorn::test
