// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RemoteConfinement: a session's resource limits and sandbox, prepared in the host before the
// remote starts. The limits are set in the child between fork and exec (applyInChild), before
// anything of the remote or the module runs; the sandbox goes to the remote as arguments before the
// base name, and the remote applies it itself. When the remote ends, explain() tells whether a
// limit (or a strict sandbox that could not be applied) is why.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "containment/containment_settings.h"
#include "remote_watch.h"
#include "task_limit.h"
#include "vorn/host/host_session.h"

namespace vorn {

class RemoteConfinement : public ChildSetup, public ExitExplainer {
 public:
  // Raises SessionError Unavailable when a limit cannot be applied here, or the sandbox is strict
  // and this kernel lacks a part of it; tells the sandbox's warning what it lacks otherwise.
  explicit RemoteConfinement(const SessionOptions& options);

  // The arguments that go before the base name; none without limits and sandbox.
  std::vector<std::string> arguments() const { return settings_.toArguments(); }
  // Whether there is anything to apply in the child.
  bool any() const { return limits_.has_value(); }

  int applyInChild() const noexcept override;
  std::optional<SessionError> explain(const ChildExit& exit, pid_t pid, const std::string& situation) const override;

  // "512 MiB", "1536 bytes"; "30 s".
  static std::string describeBytes(uint64_t bytes);

 private:
  struct Setting {
    int resource;
    rlim_t value;
  };

  std::optional<ResourceLimits> limits_;
  std::vector<Setting> rlimits_;
  std::unique_ptr<TaskLimit> tasks_;
  Remote::ContainmentSettings settings_;
};

}  // namespace vorn
