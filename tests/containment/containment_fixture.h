// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The containment tests' fixture: sessions on the real VornRemote with the scriptable test module,
// loaded under the limits and the sandbox a test gives, and a request that returns the module's
// reply line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/watchdog.h"
#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"

namespace vorn::test {

// Whether this build runs under a sanitizer, whose allocator reserves more address space and data
// than any memory limit leaves room for: there the memory limit cannot be tried.
bool sanitizedBuild();

// Options with these limits and nothing else.
SessionOptions withLimits(const ResourceLimits& limits);
// The number after `key=` in the module's `reply`, or -1.
long long field(const std::string& reply, const std::string& key);

class ContainmentTest : public ::testing::Test {
 protected:
  // A session with the test module loaded, initialised and a component created.
  std::unique_ptr<HostSession> startLoaded(SessionOptions options);
  // A sandbox that lets the test module be loaded, and nothing more.
  static SandboxOptions moduleSandbox();
  // Runs `command` as a request and returns the module's reply.
  static std::string ask(HostSession& session, const std::string& command);

  Watchdog watchdog_{std::chrono::seconds(90)};
  HostServices services_;
};

}  // namespace vorn::test
