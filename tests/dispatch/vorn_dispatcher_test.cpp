// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The dispatcher inside this test process, over a process object on real shared memory, for what
// only its own state shows: names it refuses untouched, the component handle across a wrapper
// replacement, and service tables that stay valid after newer ones replaced them.

#include "dispatch/vorn_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "host_channels.h"
#include "protocol/wire_constants.h"
#include "support/watchdog.h"
#include "support/wire.h"

namespace {

using vorn::test::Bytes;
using vorn::test::Wire;

class VornDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channels_ = std::make_unique<vorn::HostChannels>();
    std::string program = "VornRemote";
    std::string base = channels_->baseName();
    char* argv[] = {program.data(), base.data(), nullptr};
    process_ = std::make_unique<Remote::Process>(2, argv);
    Remote::Process::setInstance(process_.get());
    sut_ = std::make_unique<Remote::VornDispatcher>();
  }

  void TearDown() override {
    sut_.reset();
    // The empty message ends the background thread's loop, so the process object can be destroyed.
    channels_->asyncToRemote().send(nullptr, 0);
    process_->join();
    Remote::Process::setInstance(nullptr);
    process_.reset();
  }

  // Hands `request` to the dispatcher as the main serve loop would: received into the main call
  // buffer, its name and handler number read.
  bool serve(const Bytes& request) {
    Remote::RemoteCall& call = process_->mainCall();
    call.dataReceived(request.data(), static_cast<uint32_t>(request.size()));
    call.reset();
    const std::string name = call.readString();
    call.readInt();
    return sut_->handleCall(name, call);
  }
  uint32_t resultOf(const Bytes& request) {
    EXPECT_TRUE(serve(request));
    Remote::RemoteCall& call = process_->mainCall();
    call.reset();
    call.readString();
    return call.readUint();
  }
  static Bytes load() {
    return Wire().str("_define_target_library").i32(0).str(VORN_TEST_MODULE_PATH).str("").flag(false);
  }

  vorn::test::Watchdog watchdog_{std::chrono::seconds(60)};
  std::unique_ptr<vorn::HostChannels> channels_;
  std::unique_ptr<Remote::Process> process_;
  std::unique_ptr<Remote::VornDispatcher> sut_;
};

TEST_F(VornDispatcherTest, RefusesANameOutsideItsTableWithoutReadingOrWriting) {
  // Case, a longer or shorter name, one of the same length that differs in its last letter.
  for (const char* name :
       {"VORN_INITIALISE", "vorn_initialise ", "vorn_initialis", "vorn_initialisf", "Trace", "BulkFetch"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(serve(Wire().str(name).i32(0).i32(7).i32(0)));
    const Remote::RemoteCall& call = process_->mainCall();
    EXPECT_EQ(call.readPosition(), 4 + std::string(name).size() + 4);
    EXPECT_EQ(call.length(), 0);
  }
}

TEST_F(VornDispatcherTest, KeepsTheComponentHandleWhenTheWrapperIsReplaced) {
  ASSERT_EQ(resultOf(load()), 0u);
  ASSERT_EQ(resultOf(Wire().str("vorn_create_component").i32(0).i32(8).str("").i32(0)), 0u);
  void* const component = sut_->componentForTesting();
  ASSERT_NE(component, nullptr);

  EXPECT_EQ(resultOf(Wire().str("_define_target_library").i32(0).str("/nonexistent.so").str("e").flag(false)),
            1u);
  EXPECT_EQ(sut_->componentForTesting(), component);
  EXPECT_EQ(sut_->loadText1ForTesting(), "/nonexistent.so");
  EXPECT_EQ(sut_->loadText2ForTesting(), "e");
  // A failed creation leaves the handle the module did not write.
  EXPECT_EQ(resultOf(Wire().str("vorn_create_component").i32(0).i32(8).str("").i32(0)),
            VORN_RESULT_NOT_PROVIDED);
  EXPECT_EQ(sut_->componentForTesting(), component);
}

TEST_F(VornDispatcherTest, KeepsEveryTableItHandedOutValid) {
  ASSERT_EQ(resultOf(load()), 0u);
  ASSERT_EQ(resultOf(Wire().str("vorn_initialise").i32(0).i32(7).i32(0)), 0u);
  const VornHost* first = sut_->hostTableForTesting();
  ASSERT_EQ(resultOf(Wire().str("vorn_initialise").i32(0).i32(3).i32(0)), 0u);
  const VornHost* second = sut_->hostTableForTesting();
  ASSERT_NE(first, second);
  EXPECT_EQ(first->handle, 7);
  EXPECT_EQ(second->handle, 3);
  EXPECT_NE(first->GetHostInformation, nullptr);

  ASSERT_EQ(resultOf(Wire().str("vorn_create_component").i32(0).i32(8).str("").i32(0)), 0u);
  ASSERT_EQ(resultOf(Wire().str("vorn_component_beginExecution").i32(0).i32(5).i32(6).i32(0)), 0u);
  const VornIterator* iterator = sut_->iteratorTableForTesting();
  const VornProgress* progress = sut_->progressTableForTesting();
  ASSERT_EQ(resultOf(Wire().str("vorn_component_beginExecution").i32(0).i32(15).i32(16).i32(0)), 0u);
  EXPECT_EQ(iterator->handle, 5);
  EXPECT_EQ(progress->handle, 6);
  EXPECT_EQ(sut_->iteratorTableForTesting()->handle, 15);
  EXPECT_EQ(sut_->progressTableForTesting()->handle, 16);
  EXPECT_EQ(sut_->contextTableForTesting()->handle, 8);
  EXPECT_EQ(sut_->contextTableForTesting()->reserved8, nullptr);
}

TEST_F(VornDispatcherTest, NeedsTheProcessObjectToBeSetFirst) {
  Remote::Process::setInstance(nullptr);
  EXPECT_THROW(Remote::VornDispatcher(), const char*);
  Remote::Process::setInstance(process_.get());
}

}  // namespace
