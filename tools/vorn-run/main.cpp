// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run: runs one module out of process on CSV input and prints its output records.

#include <cstdio>
#include <exception>
#include <new>

#include "vorn-run/command_line.h"
#include "vorn-run/exit_code.h"
#include "vorn-run/leftover_objects.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/run_command.h"
#include "vorn-run/signal_watcher.h"
#include "vorn-run/standard_streams.h"

namespace {

int cleanUp(const vorn::RunOptions& options) {
  if (!vorn::LeftoverObjects::canBeLeft()) {
    if (!options.quiet) {
      std::fputs(
          "vorn-run: nothing to clean up: here the shared objects vanish with the last process "
          "that holds them\n",
          stderr);
    }
    return 0;
  }
  try {
    const vorn::CleanupReport report = vorn::LeftoverObjects::removeUnused();
    for (const std::string& name : report.removed) std::printf("removed %s\n", name.c_str());
    if (!options.quiet && !report.inUse.empty()) {
      std::fprintf(stderr, "vorn-run: kept %zu objects in use\n", report.inUse.size());
    }
    return std::fflush(stdout) == 0 ? 0 : vorn::toInt(vorn::ExitCode::kInputOutput);
  } catch (const vorn::RunError& e) {
    std::fprintf(stderr, "vorn-run: %s\n", e.what());
    return vorn::toInt(e.code());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any descriptor is opened: a closed standard descriptor's number must not be reused.
  const vorn::StandardStreams streams = vorn::StandardStreams::secure();
  // Before any thread exists, so that only the watcher's thread ever receives these signals.
  vorn::SignalWatcher::blockSignals();
  vorn::StandardStreams::ignoreWriteSignals();

  const vorn::ParseOutcome parsed = vorn::CommandLine::parse(argc, argv);
  if (!parsed.options) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.exitCode;
  }
  const vorn::RunOptions& options = *parsed.options;
  if (options.cleanup) return cleanUp(options);
  // A closed standard input reads as an empty one (/dev/null); a closed standard output leaves the
  // records nowhere to go.
  if (streams.outputClosed && options.output.empty()) {
    std::fputs("vorn-run: cannot write the output: standard output is closed\n", stderr);
    return vorn::toInt(vorn::ExitCode::kInputOutput);
  }

  vorn::ProgressDisplay display(stderr, vorn::ProgressDisplay::modeFor(stderr, options.quiet));
  try {
    vorn::SignalWatcher watcher(vorn::RunCommand::kCancelGrace,
                                [&display](const std::string& line) { display.line(line); });
    vorn::RunCommand run(options, display, watcher);
    return run.run();
  } catch (const std::bad_alloc&) {
    display.line("vorn-run: out of memory outside the module's calls");
    return vorn::toInt(vorn::ExitCode::kSessionFailed);
  } catch (const std::exception& e) {
    display.line(std::string("vorn-run: ") + e.what());
    return vorn::toInt(vorn::ExitCode::kSessionFailed);
  }
}
