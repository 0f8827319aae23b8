// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "tool_process.h"

#include "support/time_scale.h"

namespace vorn::test {

ToolProcess::ToolProcess(const std::vector<std::string>& args, std::string input,
                         const std::vector<std::string>& environment, bool closeOutput,
                         const std::vector<int>& closedInChild)
    : ToolProcess(args, std::move(input), [&] {
        ToolLaunch launch;
        launch.environment = environment;
        launch.closeOutput = closeOutput;
        launch.closedInChild = closedInChild;
        return launch;
      }()) {}

ToolProcess::ToolProcess(const std::vector<std::string>& args, std::string input, const ToolLaunch& launch)
    : input_(std::move(input)), deadline_(std::chrono::steady_clock::now() + launch.deadline * kTimeScale) {
  std::vector<std::string> argv{launch.program.empty() ? std::string(VORN_RUN_PATH) : launch.program};
  argv.insert(argv.end(), args.begin(), args.end());
  start(argv, launch);
}

bool ToolProcess::waitForError(const std::string& text) {
  while (result_.err.find(text) == std::string::npos) {
    if (!pump()) return false;
  }
  return true;
}

ToolResult ToolProcess::finish() {
  while (pump()) {
  }
  if (expired_) kill();
  result_.exitCode = reap();
  if (expired_) {
    result_.exitCode = -1;
    result_.timedOut = true;
  }
  return result_;
}

ToolResult ToolProcess::run(const std::vector<std::string>& args, std::string input,
                            const std::vector<std::string>& environment) {
  ToolProcess process(args, std::move(input), environment);
  return process.finish();
}

ToolResult ToolProcess::run(const std::vector<std::string>& args, std::string input,
                            const ToolLaunch& launch) {
  ToolProcess process(args, std::move(input), launch);
  return process.finish();
}

}  // namespace vorn::test
