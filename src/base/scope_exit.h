// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::ScopeExit: runs an action when the scope that holds it ends, by a return or by an
// exception, for an undo step that must happen on every path (a count given back, a state restored,
// a thread joined):
//
//   ++depth_;
//   const ScopeExit leave([this] { --depth_; });
//
// The action must not throw: it may run while an exception unwinds the stack.
#pragma once

#include <utility>

namespace Remote {

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The action will not run.
  void release() noexcept { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

template <typename Action>
ScopeExit(Action) -> ScopeExit<Action>;

}  // namespace Remote
