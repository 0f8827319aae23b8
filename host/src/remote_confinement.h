// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RemoteConfinement: a session's resource limits and sandbox, prepared in the host before the
// remote starts, and applied before anything of the remote or the module runs (apply(): the
// ChildSetup). When the remote ends, explain() tells whether a limit (or a strict sandbox that could
// not be applied) is why. Each platform applies the limits its own way:
// - POSIX (remote_confinement_posix.cpp): setrlimit in the child between fork and exec, the thread
//   limit through TaskLimit; the sandbox goes to the remote as arguments before the base name, and
//   the remote applies it itself (Landlock, seccomp).
// - Windows (remote_confinement_win32.cpp): the limits of the remote's job object (memory per
//   process, user-mode CPU time per process, active processes), set while the remote is suspended.
//   There is no sandbox, no open-file limit and no thread limit: asking for one raises Unavailable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "containment/containment_settings.h"
#include "remote_watch.h"
#include "vorn/host/host_session.h"

namespace vorn {

class RemoteConfinement : public ChildSetup, public ExitExplainer {
 public:
  // Raises SessionError Unavailable when a limit cannot be applied here, or the sandbox cannot (on
  // Windows never; on Linux when it is strict and this kernel lacks a part of it); tells the
  // sandbox's warning what it lacks otherwise.
  explicit RemoteConfinement(const SessionOptions& options);
  ~RemoteConfinement() override;

  // The arguments that go before the base name; none without limits and sandbox.
  std::vector<std::string> arguments() const { return settings_.toArguments(); }
  // Whether there is anything to apply before the remote runs.
  bool any() const { return limits_.has_value(); }

  int apply(void* job) const noexcept override;
  std::optional<SessionError> explain(const ChildExit& exit, const ChildUsage& usage,
                                      const std::string& situation) const override;

  // "512 MiB", "1536 bytes"; "30 s".
  static std::string describeBytes(uint64_t bytes);

  // The limits as the platform applies them; defined by each implementation.
  struct Prepared;

 private:
  // The platform's parts: prepares `limits` (setting what the remote must be told in settings_);
  // prepares the sandbox; tells whether the remote's end shows it passed its CPU time limit.
  void prepareLimits(const ResourceLimits& limits);
  void prepareSandbox(const SandboxOptions& sandbox);
  bool passedCpuTime(const ChildExit& exit, const ChildUsage& usage, long long seconds) const;

  std::optional<ResourceLimits> limits_;
  std::unique_ptr<Prepared> prepared_;
  Remote::ContainmentSettings settings_;
};

}  // namespace vorn
