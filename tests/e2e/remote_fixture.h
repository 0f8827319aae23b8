// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A test host for the real VornRemote program: it creates the nine shared objects, starts the
// built program as a child with their base name, and drives it with raw messages on the host's end
// of each channel. The module's service requests on main are answered by HostStandIn, its
// "Report"/"Send" on async_fromremote by a MessageSink on a thread of their own. Every wait on main
// and async_toremote watches the child, so a remote that dies fails the test instead of hanging it.
//
// Every test ends by sending "TERMINATE" (unless it did so itself) and expecting exit code 0, so a
// leak (asan build) or a race (tsan build) in the remote fails the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_channels.h"
#include "host_stand_in.h"
#include "message_sink.h"
#include "protocol/channel.h"
#include "protocol/handler_registry.h"
#include "protocol/remote_call.h"
#include "remote_watch.h"
#include "support/watchdog.h"
#include "support/wire.h"

namespace vorn::test {

class RemoteFixture : public ::testing::Test {
 protected:
  // The handles the tests hand over; the host's handlers are registered under them.
  static constexpr int32_t kHostHandle = 7;
  static constexpr int32_t kContextHandle = 8;
  static constexpr int32_t kIteratorHandle = 5;
  static constexpr int32_t kProgressHandle = 6;
  static constexpr int32_t kChannelHandle = 9;
  // Capacity of the buffer in which runScript() asks for the module's reply.
  static constexpr uint32_t kReplyCapacity = 1 << 20;

  RemoteFixture();
  ~RemoteFixture() override;

  void SetUp() override;
  void TearDown() override;

  // Starts the request `name` in the host's main call buffer; the test then writes the arguments.
  Remote::RemoteCall& request(const std::string& name, int32_t handler = 0);
  // Sends it, serving the module's service requests meanwhile, and returns the whole reply. The
  // reply's fields can then be read from mainCall(), whose cursor stands past "return".
  Bytes callMain();
  Remote::RemoteCall& mainCall() { return mainEnd_->call; }
  // The same on async_toremote; a thread of its own may use it while another waits on main.
  Remote::RemoteCall& asyncRequest(const std::string& name, int32_t handler = 0);
  Bytes callAsync();
  Remote::RemoteCall& asyncCall() { return toRemoteEnd_->call; }

  // "_define_target_library" with the two texts and the flag; returns the result and the flag.
  uint32_t loadModule(const std::string& path, const std::string& entry, bool flag,
                      bool* interaction = nullptr);
  // Loads vorn_test_module, initialises it and creates a component from `script` (its creation
  // text, which the module runs as commands).
  void startComponent(const std::string& script = "");
  void beginExecution();
  // "vorn_component_request" with `script`, then "vorn_component_getRequestReply": the module's
  // outcome text. Both results must be 0 unless `expectFailure`.
  std::string runScript(const std::string& script, bool expectFailure = false);

  // The calls of the catalogue that carry the status alone, in its order.
  static std::vector<std::string> statusOnlyCalls();

  // Sends "TERMINATE", checks that the reply is "return" alone, and waits for the program's end.
  ChildExit terminate();

  // Arguments put before the base name when the program is started; set before SetUp.
  void setLeadingArguments(std::vector<std::string> arguments) { leadingArguments_ = std::move(arguments); }
  // For a test after which the program has ended by itself: TearDown then sends no "TERMINATE".
  void markEnded() { terminated_ = true; }
  ChildProcess& child() { return child_; }

  HostChannels& channels() { return *channels_; }
  const std::string& baseName() const { return channels_->baseName(); }
  HostStandIn& services() { return services_; }
  MessageSink& sink() { return sink_; }

 private:
  // The host's end of one channel.
  struct HostEnd {
    HostEnd(const char* name, Remote::Connector& connector);
    Remote::RemoteCall call;
    Remote::HandlerRegistry registry;
    Remote::Channel channel;
  };

  static Bytes received(const Remote::RemoteCall& call);

  Watchdog watchdog_;
  HostStandIn services_;
  MessageSink sink_;
  std::unique_ptr<HostChannels> channels_;
  ChildProcess child_;
  std::unique_ptr<RemoteWatch> watch_;
  std::unique_ptr<HostEnd> mainEnd_;
  std::unique_ptr<HostEnd> toRemoteEnd_;
  std::unique_ptr<HostEnd> fromRemoteEnd_;
  std::thread fromRemoteThread_;
  std::vector<std::string> leadingArguments_;
  bool terminated_ = false;
};

// The names of the nine objects of `baseName` that can still be found (segments and semaphores).
std::vector<std::string> objectsOf(const std::string& baseName);

// The path of the built program and of the test module.
const char* remotePath();
const char* testModulePath();

}  // namespace vorn::test
