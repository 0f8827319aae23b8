// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_fixture.h"

#include <chrono>
#include <stdexcept>

#include "protocol/message_catalogue.h"
#include "protocol/wire_constants.h"
#include "transport/shm_test_objects.h"

namespace vorn::test {
namespace {

// Generous for the sanitizer builds; a hung test aborts instead of blocking the suite.
constexpr std::chrono::seconds kTestLimit{120};
// Bounds only the wait in terminate() for the child to end after it has answered TERMINATE.
constexpr std::chrono::seconds kExitLimit{30};

}  // namespace

const char* remotePath() { return VORN_REMOTE_PATH; }
const char* testModulePath() { return VORN_TEST_MODULE_PATH; }

std::vector<std::string> objectsOf(const std::string& baseName) { return leftoverObjects(baseName); }

// The channel is built from the call and the registry, so the header must keep declaring it after
// both: members are initialised in the order of their declaration.
RemoteFixture::HostEnd::HostEnd(const char* name, Remote::Connector& connector)
    : channel(name, connector, call, registry) {
  connector.addListener(call);
}

RemoteFixture::RemoteFixture() : watchdog_(kTestLimit) {}

RemoteFixture::~RemoteFixture() = default;

// The order matters: the channels exist and the handlers are registered before the child is
// spawned, because the child is given the base name and may use the objects at once. The watch
// needs the child, so it comes after the spawn.
void RemoteFixture::SetUp() {
  channels_ = std::make_unique<HostChannels>();
  mainEnd_ = std::make_unique<HostEnd>(Remote::kMainChannel, channels_->main());
  toRemoteEnd_ = std::make_unique<HostEnd>(Remote::kAsyncToRemoteChannel, channels_->asyncToRemote());
  fromRemoteEnd_ = std::make_unique<HostEnd>(Remote::kAsyncFromRemoteChannel, channels_->asyncFromRemote());
  for (int32_t handle : {kHostHandle, kContextHandle, kIteratorHandle})
    mainEnd_->registry.add(handle, services_);
  for (int32_t handle : {kProgressHandle, kChannelHandle}) fromRemoteEnd_->registry.add(handle, sink_);

  // Works on a copy so that the base name, which must be the last argument, is not added to
  // leadingArguments_ itself.
  std::vector<std::string> arguments = leadingArguments_;
  arguments.push_back(baseName());
  child_ = ChildProcess::spawn(remotePath(), arguments);
  watch_ = std::make_unique<RemoteWatch>(&child_);
  channels_->main().setWaitMonitor(watch_.get());
  channels_->asyncToRemote().setWaitMonitor(watch_.get());
  // The receiver waits without a watch: it ends when TearDown closes its connector.
  fromRemoteThread_ = std::thread([this] { fromRemoteEnd_->channel.run(); });
}

void RemoteFixture::TearDown() {
  // After a fatal failure an exchange may have stopped halfway, so no TERMINATE is tried on main;
  // the steps below still run.
  if (!terminated_ && !HasFatalFailure()) {
    const ChildExit exit = terminate();
    EXPECT_EQ(exit.exitCode, 0) << exit.describe();
  }
  // Closing ends the receiver's run(); a join() placed before it would wait forever.
  channels_->asyncFromRemote().close();
  fromRemoteThread_.join();
  child_ = ChildProcess();
  // A copy, because baseName() returns a reference into channels_, which the next line destroys.
  const std::string base = baseName();
  channels_.reset();
  EXPECT_TRUE(objectsOf(base).empty());
}

Bytes RemoteFixture::received(const Remote::RemoteCall& call) {
  return Bytes(call.data(), call.data() + call.receivedLength());
}

Remote::RemoteCall& RemoteFixture::request(const std::string& name, int32_t handler) {
  // Each request reuses the one call buffer of this end, so read or copy what you need from a
  // reply before starting the next one.
  mainEnd_->call.startRequest(name, handler);
  return mainEnd_->call;
}

Bytes RemoteFixture::callMain() {
  if (!mainEnd_->channel.call()) throw std::runtime_error("the main channel failed");
  return received(mainEnd_->call);
}

Remote::RemoteCall& RemoteFixture::asyncRequest(const std::string& name, int32_t handler) {
  toRemoteEnd_->call.startRequest(name, handler);
  return toRemoteEnd_->call;
}

Bytes RemoteFixture::callAsync() {
  if (!toRemoteEnd_->channel.call()) throw std::runtime_error("the async_toremote channel failed");
  return received(toRemoteEnd_->call);
}

uint32_t RemoteFixture::loadModule(const std::string& path, const std::string& entry, bool flag,
                                   bool* interaction) {
  Remote::RemoteCall& call = request("_define_target_library");
  call.writeString(path);
  call.writeString(entry);
  call.writeFlag(flag);
  callMain();
  const uint32_t result = call.readUint();
  // The two texts are read only to move the cursor on to the flag behind them.
  call.readString();
  call.readString();
  const bool echoed = call.readFlag();
  if (interaction != nullptr) *interaction = echoed;
  return result;
}

void RemoteFixture::startComponent(const std::string& script) {
  // A failed ASSERT returns from this method only, not from the test that called it. A caller that
  // must not go on has to check HasFatalFailure() itself.
  ASSERT_EQ(loadModule(testModulePath(), "", false), 0u);
  request("vorn_initialise").writeInt(kHostHandle);
  mainCall().writeInt(0);
  callMain();
  ASSERT_EQ(mainCall().readUint(), 0u);
  Remote::RemoteCall& call = request("vorn_create_component");
  call.writeInt(kContextHandle);
  call.writeString(script);
  call.writeInt(0);
  callMain();
  ASSERT_EQ(call.readUint(), 0u);
}

void RemoteFixture::beginExecution() {
  Remote::RemoteCall& call = request("vorn_component_beginExecution");
  // The iterator handle is registered on main, so services_ answers the module's fetches while
  // callMain() waits; the progress handle is registered on async_fromremote and leads to sink_.
  call.writeInt(kIteratorHandle);
  call.writeInt(kProgressHandle);
  call.writeInt(0);
  callMain();
  EXPECT_EQ(call.readUint(), 0u);
}

std::string RemoteFixture::runScript(const std::string& script, bool expectFailure) {
  Remote::RemoteCall& call = request("vorn_component_request");
  call.writeString(script);
  call.writeInt(0);
  callMain();
  const uint32_t result = call.readUint();
  // With expectFailure the result is not checked at all, so a script that succeeds passes too.
  if (!expectFailure) {
    EXPECT_EQ(result, 0u) << script;
  }
  request("vorn_component_getRequestReply").writeUint(kReplyCapacity);
  call.writeInt(0);
  callMain();
  EXPECT_EQ(call.readUint(), 0u);
  const uint32_t size = call.readUint();
  const int32_t present = call.readInt();
  std::string text;
  // The bytes follow only when the marker is 1; otherwise the text stays empty.
  if (present == 1) {
    text.resize(size);
    call.readBytes(text.data(), size);
  }
  call.readInt();
  // Checked after the last read, so that a reply too short for any of the fields above shows up
  // here.
  EXPECT_FALSE(call.readFailed());
  return text;
}

ChildExit RemoteFixture::terminate() {
  // Set before anything can throw or fail, so that TearDown does not send a second TERMINATE.
  terminated_ = true;
  request(Remote::kTerminate);
  EXPECT_EQ(callMain(), Wire().str("return").bytes());
  // The program ends on its own: from here on, nothing waits on its channels.
  channels_->main().setWaitMonitor(nullptr);
  channels_->asyncToRemote().setWaitMonitor(nullptr);
  std::optional<ChildExit> exit = child_.waitExit(kExitLimit);
  if (!exit) throw std::runtime_error("VornRemote did not end after TERMINATE");
  return *exit;
}

std::vector<std::string> RemoteFixture::statusOnlyCalls() {
  std::vector<std::string> names;
  for (const Remote::MessageInfo& message : Remote::messageCatalogue()) {
    if (message.sender == Remote::Sender::Host && message.hasResult &&
        message.arguments == std::vector<Remote::ArgumentKind>{Remote::ArgumentKind::Status})
      names.emplace_back(message.name);
  }
  return names;
}

}  // namespace vorn::test
