// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The calls on the module as a whole, against the real program and module: loading (with the byte
// layout of its reply), initialising, module information, creating and destroying the component,
// the no-handler reply, and what every call answers before any module is loaded.

#include <gtest/gtest.h>

#include <string>

#include "protocol/wire_constants.h"
#include "remote_fixture.h"
#include "vorn/module.h"

namespace {

using vorn::test::Bytes;
using vorn::test::RemoteFixture;
using vorn::test::Wire;

using ModuleCallsTest = RemoteFixture;

TEST_F(ModuleCallsTest, LoadsTheModuleAndAnswersWithTheTextsAndTheInteractionFlag) {
  const std::string path = vorn::test::testModulePath();
  const std::string entry = "vorn_module_entry";
  Remote::RemoteCall& call = request("_define_target_library");
  call.writeString(path);
  call.writeString(entry);
  call.writeFlag(false);

  const Bytes reply = callMain();

  // "return", the result, both texts and the flag: 10 + 4 + (4 + len1) + (4 + len2) + 1 bytes.
  EXPECT_EQ(reply.size(), 10 + 4 + (4 + path.size()) + (4 + entry.size()) + 1);
  EXPECT_EQ(reply, Wire().reply(0).str(path).str(entry).flag(true).bytes());
}

TEST_F(ModuleCallsTest, SetsTheFlagFromTheModuleWhateverTheRequestCarried) {
  struct Case {
    const char* entry;
    bool sent;
    bool expected;
  };
  constexpr Case kCases[] = {
      {"", false, true},
      {"vorn_test_entry_no_interaction", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entry);
    bool flag = !c.expected;
    EXPECT_EQ(loadModule(vorn::test::testModulePath(), c.entry, c.sent, &flag), 0u);
    EXPECT_EQ(flag, c.expected);
  }
}

TEST_F(ModuleCallsTest, AnswersAFailedLoadWithResultOneAndEverythingAsSent) {
  struct Case {
    const char* path;
    const char* entry;
  };
  const Case cases[] = {
      {"/nonexistent/module.so", ""},
      {vorn::test::testModulePath(), "no_such_entry"},
      {VORN_TEST_MODULE_NULL_TABLE_PATH, ""},
      {VORN_TEST_MODULE_ABI_VERSION_PATH, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool flag : {false, true}) {
      request("_define_target_library").writeString(c.path);
      mainCall().writeString(c.entry);
      mainCall().writeFlag(flag);
      EXPECT_EQ(callMain(), Wire().reply(1).str(c.path).str(c.entry).flag(flag).bytes());
    }
  }
}

TEST_F(ModuleCallsTest, InitialisesTheModuleWithAHostTableHoldingTheHandle) {
  startComponent();
  request("vorn_initialise").writeInt(kHostHandle);
  mainCall().writeInt(41);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(kHostHandle).i32(41).bytes());
  EXPECT_EQ(runScript("tables"), "tables host=7 context=8 iterator=- progress=- channel=- reserved=null");
  runScript("set status initialise -12");
  request("vorn_initialise").writeInt(3);
  mainCall().writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(3).i32(-12).bytes());
  EXPECT_EQ(runScript("tables"), "tables host=3 context=8 iterator=- progress=- channel=- reserved=null");
}

TEST_F(ModuleCallsTest, SendsModuleInformationOnlyWithASuccessfulResult) {
  ASSERT_EQ(loadModule(vorn::test::testModulePath(), "", false), 0u);
  const std::string text = "<module name=\"vorn_test_module\" abi=\"1\"/>";
  struct Case {
    uint32_t capacity;
    uint32_t result;
    bool present;
  };
  const Case cases[] = {
      {1000, 0, true},
      // Too small: the module reports the size it needs and fails; no bytes travel.
      {10, 4, false},
      {0, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    request("vorn_getModuleInformation").writeUint(c.capacity);
    mainCall().writeInt(0);
    Wire expected;
    expected.reply(c.result).u32(static_cast<uint32_t>(text.size())).i32(c.present ? 1 : 0);
    if (c.present) expected.raw(text);
    EXPECT_EQ(callMain(), expected.i32(0).bytes());
  }
}

// A reply many times the remote's first call buffer, written there in one piece and carried in
// several chunks of the main segment: every byte arrives, in order.
TEST_F(ModuleCallsTest, SendsAMegabyteOfModuleInformationWhole) {
  constexpr uint32_t kMegabyte = 1 << 20;
  startComponent();
  ASSERT_EQ(runScript("set fill getModuleInformation " + std::to_string(kMegabyte)), "ok");
  std::string text(kMegabyte, '\0');
  for (uint32_t i = 0; i < kMegabyte; ++i) text[i] = static_cast<char>('a' + i % 26);

  request("vorn_getModuleInformation").writeUint(kMegabyte);
  mainCall().writeInt(6);
  const Bytes reply = callMain();

  ASSERT_EQ(reply.size(), 10 + 4 + 4 + 4 + kMegabyte + 4);
  EXPECT_TRUE(reply == Wire().reply(0).u32(kMegabyte).i32(1).raw(text).i32(6).bytes());
}

TEST_F(ModuleCallsTest, CreatesComponentsWithoutEverSendingTheHandle) {
  ASSERT_EQ(loadModule(vorn::test::testModulePath(), "", false), 0u);
  request("vorn_create_component").writeInt(kContextHandle);
  mainCall().writeString("first");
  mainCall().writeInt(2);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(kContextHandle).str("first").i32(2).bytes());
  EXPECT_EQ(runScript("info"), "info peer=0 value=0 text=first");

  Remote::RemoteCall& call = request("quorext_create_peer");
  call.writeInt(11);
  call.writeInt(-77);
  call.writeString("peer");
  call.writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(11).i32(-77).str("peer").i32(0).bytes());
  // Later calls go to the newest component, whose context table holds the new handle.
  EXPECT_EQ(runScript("info"), "info peer=1 value=-77 text=peer");
  EXPECT_EQ(runScript("tables"), "tables host=- context=11 iterator=- progress=- channel=- reserved=null");
}

TEST_F(ModuleCallsTest, CutsARequestTextAtItsFirstNulByte) {
  ASSERT_EQ(loadModule(vorn::test::testModulePath(), "", false), 0u);
  request("vorn_create_component").writeInt(kContextHandle);
  mainCall().writeString(std::string("cut\0tail", 8));
  mainCall().writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(kContextHandle).str("cut").i32(0).bytes());
  EXPECT_EQ(runScript("info"), "info peer=0 value=0 text=cut");
}

TEST_F(ModuleCallsTest, KeepsPassingTheDestroyedComponentsHandle) {
  startComponent();
  request("vorn_destroy_component").writeInt(3);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(3).bytes());
  // The module knows the handle is gone and says so; the program passed it on all the same.
  request("vorn_component_configure").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(7).i32(0).bytes());
}

TEST_F(ModuleCallsTest, AnswersAnUnknownNameOrHandlerWithTheFourteenByteNoHandlerReply) {
  const Bytes noHandler = Wire().reply(Remote::kNoHandlerStatus).bytes();
  ASSERT_EQ(noHandler.size(), 14u);
  for (const char* name : {"VORN_INITIALISE", "vorn_component_Configure", "return", "", "TERMINATE "}) {
    SCOPED_TRACE(name);
    request(name).writeInt(0);
    EXPECT_EQ(callMain(), noHandler);
  }
  request("vorn_component_configure", 1).writeInt(0);
  EXPECT_EQ(callMain(), noHandler);
}

TEST_F(ModuleCallsTest, AnswersARequestCutShortWithTheNoHandlerReply) {
  // A status that the message does not hold: nothing reaches the module.
  request("vorn_component_configure");
  EXPECT_EQ(callMain(), Wire().reply(Remote::kNoHandlerStatus).bytes());
  request("vorn_create_component").writeInt(kContextHandle);
  mainCall().writeInt(1000);  // a text length far beyond the message
  EXPECT_EQ(callMain(), Wire().reply(Remote::kNoHandlerStatus).bytes());
}

// Before any "_define_target_library" there is no module: every call answers in its own layout with
// VORN_RESULT_NOT_PROVIDED and its outputs as they came (no bytes, a null value, an empty block).
TEST_F(ModuleCallsTest, AnswersEveryCallBeforeAnyLoadWithNotProvidedInItsOwnLayout) {
  constexpr uint32_t kNone = VORN_RESULT_NOT_PROVIDED;
  request("vorn_initialise").writeInt(7);
  mainCall().writeInt(5);
  EXPECT_EQ(callMain(), Wire().reply(kNone).i32(7).i32(5).bytes());

  request("vorn_getModuleInformation").writeUint(64);
  mainCall().writeInt(5);
  EXPECT_EQ(callMain(), Wire().reply(kNone).u32(0).i32(0).i32(5).bytes());

  request("vorn_create_component").writeInt(8);
  mainCall().writeString("x");
  mainCall().writeInt(5);
  EXPECT_EQ(callMain(), Wire().reply(kNone).i32(8).str("x").i32(5).bytes());

  for (const std::string& name : statusOnlyCalls()) {
    SCOPED_TRACE(name);
    request(name).writeInt(5);
    EXPECT_EQ(callMain(), Wire().reply(kNone).i32(5).bytes());
  }

  request("vorn_component_getRecordValue").writeUint(2);
  mainCall().writeInt(5);
  EXPECT_EQ(callMain(), Wire().reply(kNone).u32(2).flag(true).i32(5).bytes());

  Remote::RemoteCall& call = request("vorn_component_bulkFetch");
  call.writeUint(6);
  call.writeUint(0);
  call.writeUint(0);
  call.writeInt(5);
  EXPECT_EQ(callMain(), Wire().reply(kNone).u32(6).u32(0).u32(0).u32(0).i32(5).bytes());

  request("vorn_component_getCatalogueInformation").writeString("q");
  mainCall().writeUint(16);
  mainCall().writeInt(5);
  EXPECT_EQ(callMain(), Wire().reply(kNone).str("q").u32(0).i32(0).i32(5).bytes());
}

// The same provider of two operations, with a table of exactly this program's size and with one
// longer than it (a module built against a later header): both load and answer alike.
TEST_F(ModuleCallsTest, AnswersOperationsAModuleLacksWithNotProvided) {
  for (const char* path : {VORN_TEST_MODULE_PARTIAL_PATH, VORN_TEST_MODULE_LARGE_STRUCT_PATH}) {
    SCOPED_TRACE(path);
    bool interaction = false;
    ASSERT_EQ(loadModule(path, "", false, &interaction), 0u);
    EXPECT_TRUE(interaction);
    request("vorn_getModuleInformation").writeUint(64);
    mainCall().writeInt(0);
    EXPECT_EQ(callMain(), Wire().reply(0).u32(7).i32(1).raw("partial").i32(0).bytes());
    request("vorn_component_getErrorDetail").writeUint(64);
    mainCall().writeInt(3);
    EXPECT_EQ(callMain(), Wire().reply(VORN_RESULT_NOT_PROVIDED).u32(0).i32(0).i32(3).bytes());
    // The module writes no value at all: the reply carries a null one.
    request("vorn_component_getRecordValue").writeUint(1);
    mainCall().writeInt(0);
    EXPECT_EQ(callMain(), Wire().reply(VORN_RESULT_NOT_PROVIDED).u32(1).flag(true).i32(0).bytes());
  }
}

TEST_F(ModuleCallsTest, AnswersNotProvidedAfterAFailedLoadReplacedTheModule) {
  startComponent();
  // The loaded module is unloaded and an unloaded wrapper takes its place: calls reach no module.
  ASSERT_EQ(loadModule("/nonexistent/module.so", "", false), 1u);
  request("vorn_component_configure").writeInt(4);
  EXPECT_EQ(callMain(), Wire().reply(VORN_RESULT_NOT_PROVIDED).i32(4).bytes());
  // Loaded afresh, the module starts empty; the component handle the program kept is not one of
  // its components any more, and it says so.
  ASSERT_EQ(loadModule(vorn::test::testModulePath(), "", false), 0u);
  request("vorn_component_configure").writeInt(4);
  EXPECT_EQ(callMain(), Wire().reply(7).i32(4).bytes());
}

}  // namespace
