// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The cancellation against the component's lifetime, with a module that frees its components for
// real and aborts when a cancellation reaches it without a live one: the program hands the module
// a cancellation only between a successful creation and the start of its destruction, and a
// destruction waits for the cancellation already inside the module.

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "protocol/wire_constants.h"
#include "remote_fixture.h"
#include "vorn/module.h"

namespace {

using vorn::test::RemoteFixture;

constexpr std::chrono::seconds kMessageLimit{30};

class ComponentLifetimeTest : public RemoteFixture {
 public:
  void loadLifetimeModule() {
    ASSERT_EQ(loadModule(VORN_TEST_MODULE_LIFETIME_PATH, "", false), 0u);
    request("vorn_initialise").writeInt(kHostHandle);
    mainCall().writeInt(0);
    callMain();
    ASSERT_EQ(mainCall().readUint(), 0u);
  }
  uint32_t create(const std::string& text) {
    request("vorn_create_component").writeInt(kContextHandle);
    mainCall().writeString(text);
    mainCall().writeInt(0);
    callMain();
    return mainCall().readUint();
  }
  uint32_t destroy() {
    request("vorn_destroy_component").writeInt(0);
    callMain();
    return mainCall().readUint();
  }
  uint32_t reload() { return loadModule(VORN_TEST_MODULE_LIFETIME_PATH, "", false); }
  // On async_toremote, as a host's second thread sends it.
  uint32_t cancel() {
    asyncRequest("vorn_component_cancelExecution").writeInt(0);
    callAsync();
    return asyncCall().readUint();
  }
};

struct NoComponentCase {
  const char* name;
  void (*arrange)(ComponentLifetimeTest& test);
  // Ends what the arrangement left alive, once the cancellation was refused; may be null.
  void (*tidy)(ComponentLifetimeTest& test);
};

void PrintTo(const NoComponentCase& c, std::ostream* out) { *out << c.name; }

class NoLiveComponentTest : public ComponentLifetimeTest,
                            public ::testing::WithParamInterface<NoComponentCase> {};

const NoComponentCase kNoComponentCases[] = {
    {"BeforeTheFirstCreation", [](ComponentLifetimeTest&) {}, nullptr},
    {"AfterADestruction",
     [](ComponentLifetimeTest& t) {
       ASSERT_EQ(t.create(""), 0u);
       ASSERT_EQ(t.destroy(), 0u);
     },
     nullptr},
    {"AfterAFailedCreation", [](ComponentLifetimeTest& t) { ASSERT_EQ(t.create("fail"), 3u); }, nullptr},
    // The module stays loaded once loaded, so the component it made before can still be destroyed.
    {"AfterTheLibraryWasReplaced",
     [](ComponentLifetimeTest& t) {
       ASSERT_EQ(t.create(""), 0u);
       ASSERT_EQ(t.reload(), 0u);
     },
     [](ComponentLifetimeTest& t) { EXPECT_EQ(t.destroy(), 0u); }},
};

TEST_P(NoLiveComponentTest, TheCancellationIsAnsweredWithoutTheModule) {
  loadLifetimeModule();
  GetParam().arrange(*this);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(cancel(), VORN_RESULT_NOT_PROVIDED);
  if (GetParam().tidy != nullptr) GetParam().tidy(*this);
  // The program goes on, and a component created now is cancelled as usual.
  ASSERT_EQ(create(""), 0u);
  EXPECT_EQ(cancel(), 0u);
  EXPECT_EQ(destroy(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoLiveComponentTest, ::testing::ValuesIn(kNoComponentCases),
                         [](const ::testing::TestParamInfo<NoComponentCase>& info) {
                           return info.param.name;
                         });

TEST_F(ComponentLifetimeTest, ACancellationDuringADestructionNeverReachesTheModule) {
  loadLifetimeModule();
  ASSERT_EQ(create(""), 0u);
  // The module has freed the component and traces from inside its destruction: the host cancels now.
  uint32_t cancelled = 0;
  services().onNext(Remote::kTrace, [&] { cancelled = cancel(); });
  EXPECT_EQ(destroy(), 0u);
  ASSERT_EQ(services().log().size(), 1u);
  EXPECT_EQ(services().log()[0].text, "destroyed");
  EXPECT_EQ(cancelled, VORN_RESULT_NOT_PROVIDED);
}

TEST_F(ComponentLifetimeTest, ADestructionWaitsForTheCancellationInsideTheModule) {
  loadLifetimeModule();
  ASSERT_EQ(create("linger"), 0u);
  beginExecution();
  uint32_t cancelled = 99;
  std::thread canceller([&] {
    try {
      cancelled = cancel();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the cancellation failed: " << e.what();
    }
  });
  // The cancellation is inside the module, where it stays until a destruction begins (or for two
  // seconds): the destruction must not begin before it has left.
  uint32_t destroyed = 99;
  try {
    EXPECT_TRUE(sink().waitFor(1, kMessageLimit));
    destroyed = destroy();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the destruction failed: " << e.what();
  }
  canceller.join();
  ASSERT_FALSE(sink().messages().empty());
  EXPECT_EQ(sink().messages()[0].data, "cancel inside");
  EXPECT_EQ(destroyed, 0u);
  EXPECT_EQ(cancelled, 0u);
}

// A thread of the module still reports when the program ends: the program's end must not pull the
// channel from under it, so the exit stays clean.
TEST_F(ComponentLifetimeTest, AModuleThreadReportingThroughTheEndLeavesTheExitClean) {
  loadLifetimeModule();
  ASSERT_EQ(create("chatter"), 0u);
  beginExecution();
  ASSERT_TRUE(sink().waitFor(100, kMessageLimit)) << "the module's thread reports";
  const vorn::ChildExit exit = terminate();
  EXPECT_EQ(exit.exitCode, 0) << exit.describe();
}

}  // namespace
