// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The sandbox is Linux's: Landlock's filesystem rules and a seccomp filter have no counterpart a
// Windows process can apply to itself. Hosts refuse to ask for it there; a remote asked all the same
// applies nothing and says so (a strict one then ends before serving). The lists of what a module
// may read name Linux paths and are empty here.

#include "sandbox/sandbox.h"

namespace Remote {

const char* const Sandbox::kSystemReadable[] = {nullptr};
const char* const Sandbox::kNetworkReadable[] = {nullptr};

std::string Sandbox::apply(const ContainmentSettings& settings) {
  (void)settings;
  return "filesystem rules and system-call filter (the sandbox is Linux-only)";
}

}  // namespace Remote
