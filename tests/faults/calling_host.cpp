// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "calling_host.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "support/child_mode.h"
#include "support/test_platform.h"
#include "support/time_scale.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"

namespace vorn::test {
namespace {

constexpr std::chrono::seconds kLifetime{60 * kTimeScale};

// A request that keeps every channel busy: nested service calls on the main channel, a report on
// the one from the remote, rows through the iterator.
constexpr char kBusyRequest[] =
    "GetParameters 64\nReport tick\nTrace tick\nRewind\nBulkFetch 16\nGetPassword db 32";

class CallingServices : public HostServices {
 public:
  ServiceAnswer text(TextService, int32_t, int32_t status) override { return {0, "<Parameters/>", status}; }
  ServiceAnswer password(int32_t, const std::string&, int32_t status) override {
    return {0, "secret", status};
  }
  StatusAnswer report(int32_t, const std::string&, int32_t status) override { return {0, status}; }
};

int runCallingHost(int, char**) {
  endAfter(kLifetime);
  CallingServices services;
  TableSource rows(2, {{"1", "a"}, {"2", std::nullopt}, {"3", "c"}, {"4", "d"}});
  services.setRecordSource(&rows);
  SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  try {
    std::unique_ptr<HostSession> session = HostSession::start(services, options);
    if (session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result != 0 ||
        session->initialise(1).result != 0 || session->createComponent(2, "rows 40 cols 3").result != 0 ||
        session->beginExecution(3, 4).result != 0 || session->request("spawn-helper").result != 0) {
      std::fprintf(stderr, "calling host: the module did not start\n");
      return 1;
    }
    const std::string helper = session->getRequestReply(256).bytes;  // "helper pid=N"
    std::printf("%d %s %s\n", session->remotePid(), session->baseName().c_str(),
                helper.substr(helper.find('=') + 1).c_str());
    std::fflush(stdout);

    std::thread canceller([&] {
      try {
        for (;;) session->cancelExecution();
      } catch (const std::exception&) {
        // The main loop reports how the session broke.
      }
    });
    canceller.detach();  // the process ends by being killed
    for (;;) {
      session->request(kBusyRequest);
      session->getRequestReply(4096);
      session->getModuleInformation(4096);
      session->bulkFetch(9);
      session->nextRecord();
      session->getRecordValue(1);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "calling host: %s\n", error.what());
  }
  return 1;
}

const bool registered = registerChildMode(kCallingHostMode, &runCallingHost);

}  // namespace
}  // namespace vorn::test
