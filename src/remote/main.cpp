// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The entry point of VornRemote: builds the process object from the base name (the last argument),
// starts the XML support, registers the dispatcher under handler number 0 and serves the main
// channel until "TERMINATE"; then shuts down in order and exits with code 0.
//
// Exit statuses:
//   0  after "TERMINATE", and at once after a transport failure on the main thread (at start-up,
//      e.g. a missing shared object, or while serving).
//   70 (kUncaughtExceptionExit) when any other exception reaches the entry point or terminate is
//      called otherwise: a plain text exception of the lifecycle ("start error", "join error",
//      "mutex acquire failed"), an exception of the module or the wrapper, memory exhaustion.
//   75 (kAllocationFailedExit) in place of 70 or of a fatal signal after an allocation failed, when
//      the host asked for it ("--allocation-report" before the base name).
//   78 (kSandboxFailedExit) when the host asked for a strict sandbox ("--sandbox-strict") and a part
//      of it could not be applied; nothing has been served then.
// Arguments before the base name that the program does not know are ignored.
// Nothing is printed on any path but one: run by a person with only --help or --version, it
// prints one line on standard output and exits with code 0 (a host never names its objects so).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "check/system_call_watch.h"
#include "containment/containment_settings.h"
#include "dispatch/vorn_dispatcher.h"
#include "process/group_warden.h"
#include "process/process.h"
#include "protocol/wire_constants.h"
#include "remote/allocation_watch.h"
#include "remote/crash_end.h"
#include "sandbox/sandbox.h"
#include "transport/remote_exception.h"
#include "wrapper/vorn_xml_wrapper.h"

namespace {

// The status of an end through an uncaught exception; EX_SOFTWARE of the BSD exit codes.
constexpr int kUncaughtExceptionExit = 70;

// The dispatcher lives until the process ends and is never destroyed; kept reachable here so that it
// and the module it holds are not reported as leaked.
Remote::VornDispatcher* dispatcher = nullptr;
// Likewise the process object: a thread of the module may still be inside Report or Send, on the
// channel's connector and call buffer, when the main thread ends the program.
Remote::Process* process = nullptr;

// Set once the sandbox is applied.
std::atomic<bool> sandboxed{false};

// Replaces the runtime's handler, which would print the exception's text.
[[noreturn]] void endQuietly() {
  if (Remote::AllocationWatch::reporting() && Remote::AllocationWatch::failed())
    std::_Exit(Remote::kAllocationFailedExit);
  std::_Exit(kUncaughtExceptionExit);
}

// The one line for a person who asks; null for every other command line.
const char* answerFor(int argc, char** argv) {
  if (argc != 2) return nullptr;
  if (std::strcmp(argv[1], "--version") == 0) return "VornRemote " VORN_VERSION "\n";
  if (std::strcmp(argv[1], "--help") == 0) {
    return "usage: VornRemote BASENAME -- started by a host (vorn-run, the host SDK) to run one module "
           "over the shared objects named BASENAME; not meant to be run by hand\n";
  }
  return nullptr;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit stops the process's threads by tracing them, which the sandbox refuses;
// a sandboxed remote of a sanitizer build skips it rather than failing its exit. So does a watched
// one: the stopped watcher could not answer the check's own file opens.
extern "C" int __lsan_is_turned_off() {
  return sandboxed.load() || Remote::SystemCallWatch::running() ? 1 : 0;
}
#endif

int main(int argc, char** argv) {
  if (const char* answer = answerFor(argc, argv)) {
    return std::fputs(answer, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }
  // First, while this is the only thread and nothing of the module or the session is open.
  Remote::GroupWarden::start();
  Remote::CrashEnd::install();
  std::set_terminate(endQuietly);
  const Remote::ContainmentSettings containment = Remote::ContainmentSettings::fromArguments(argc, argv);
  if (containment.allocationReport) Remote::AllocationWatch::reportCrashes();
  // The sandbox comes once the shared objects are open, so it need not allow their folder, and
  // before the background thread and the module, so that it holds for everything they do.
  auto confine = [&containment] {
    if (!containment.sandbox) return;
    const std::string missing = Remote::Sandbox::apply(containment);
    if (!missing.empty() && containment.strict) std::_Exit(Remote::kSandboxFailedExit);
    sandboxed.store(true);
  };
  try {
    process = new Remote::Process(argc, argv, confine);
    Remote::Process::setInstance(process);
    vorn::VornXMLWrapper::startup();
    dispatcher = new Remote::VornDispatcher();
    process->addCallHandler(Remote::kDispatcherHandlerNumber, *dispatcher);
    process->serve();
    vorn::VornXMLWrapper::shutdown();
    // An explicit join, so that a failing one ends the program as "join error" rather than being
    // dropped by the destructor.
    process->join();
    // Reports and messages from now on are answered 23 at once; one already in its exchange goes on
    // over the channels, which stay mapped until the process is gone.
    Remote::Process::setInstance(nullptr);
  } catch (const Remote::RemoteException&) {
    // Straight to the end: the background thread may still wait in its receive, so neither the
    // process object nor any static object may be torn down under it.
    std::_Exit(0);
  }
  return 0;
}
