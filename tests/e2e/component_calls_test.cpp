// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The calls on the component against the real program and module: the status-only calls, the
// buffer calls with their presence rule, execution and interaction with their tables, requests, and
// host service calls nested several deep inside one component call.

#include <gtest/gtest.h>

#include <string>

#include "protocol/message_catalogue.h"
#include "protocol/wire_constants.h"
#include "remote_fixture.h"
#include "vorn/module.h"

namespace {

using vorn::test::Bytes;
using vorn::test::RemoteFixture;
using vorn::test::Wire;

using ComponentCallsTest = RemoteFixture;

TEST_F(ComponentCallsTest, AnswersEveryStatusOnlyCallWithEighteenBytes) {
  startComponent();
  beginExecution();
  // In the catalogue's order, so the component is destroyed last.
  for (const std::string& name : statusOnlyCalls()) {
    SCOPED_TRACE(name);
    request(name).writeInt(0);
    const Bytes reply = callMain();
    EXPECT_EQ(reply.size(), 18u);
    // The output table is empty, so there is no next record (9).
    const uint32_t result = name == Remote::calls::NextRecord::name ? VORN_RESULT_NO_ROW : 0;
    EXPECT_EQ(reply, Wire().reply(result).i32(0).bytes());
  }
}

TEST_F(ComponentCallsTest, PassesTheModulesResultAndStatusThroughUnchanged) {
  startComponent("set result configure 4000000000\nset status configure -5");
  request("vorn_component_configure").writeInt(17);
  EXPECT_EQ(callMain(), Wire().reply(4000000000u).i32(-5).bytes());
}

TEST_F(ComponentCallsTest, SendsABuffersBytesExactlyWhenTheResultIsZero) {
  startComponent("set text getErrorDetail twelve bytes\nset text getRequestReply 0123456789");
  struct Case {
    const char* name;
    uint32_t capacity;
    uint32_t result;
    const char* text;  // what the module produces; sent only with result 0
  };
  constexpr Case kCases[] = {
      {"vorn_component_getErrorDetail", 100, 0, "twelve bytes"},
      {"vorn_component_getRequestReply", 64, 0, "0123456789"},
      {"vorn_component_getExecutionRequirements", 100, 0, "<requirements threads=\"1\"/>"},
      {"vorn_component_getSQLGeneration", 100, 0, "SELECT 1"},
      // Too small for the text: the module fails (4) and reports the size it needs; no bytes.
      {"vorn_component_getSQLGeneration", 3, 4, "SELECT 1"},
      {"vorn_component_getErrorDetail", 0, 4, "twelve bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.capacity));
    request(c.name).writeUint(c.capacity);
    mainCall().writeInt(2);
    const std::string text = c.text;
    Wire expected;
    expected.reply(c.result).u32(static_cast<uint32_t>(text.size())).i32(c.result == 0 ? 1 : 0);
    if (c.result == 0) expected.raw(text);
    EXPECT_EQ(callMain(), expected.i32(2).bytes());
  }
}

TEST_F(ComponentCallsTest, SendsAnEmptySuccessfulBufferAsSizeZeroAndPresence) {
  startComponent("set text getErrorDetail");
  // No buffer for capacity 0, and the module has nothing to write: size 0, presence 1, no bytes.
  request("vorn_component_getErrorDetail").writeUint(0);
  mainCall().writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).u32(0).i32(1).i32(0).bytes());
}

TEST_F(ComponentCallsTest, PassesTheDataModelIndexAndTheCatalogueTextToTheModule) {
  startComponent();
  Remote::RemoteCall& call = request("vorn_component_getDataModel");
  call.writeInt(-3);
  call.writeUint(200);
  call.writeInt(0);
  const std::string model = "<dataModel index=\"-3\"/>";
  EXPECT_EQ(
      callMain(),
      Wire().reply(0).i32(-3).u32(static_cast<uint32_t>(model.size())).i32(1).raw(model).i32(0).bytes());

  request("vorn_component_getCatalogueInformation").writeString("tables");
  call.writeUint(200);
  call.writeInt(0);
  const std::string catalogue = "<catalogue query=\"tables\"/>";
  EXPECT_EQ(callMain(), Wire()
                            .reply(0)
                            .str("tables")
                            .u32(static_cast<uint32_t>(catalogue.size()))
                            .i32(1)
                            .raw(catalogue)
                            .i32(0)
                            .bytes());
}

TEST_F(ComponentCallsTest, BeginsAnExecutionWithNewIteratorAndProgressTables) {
  startComponent();
  Remote::RemoteCall& call = request("vorn_component_beginExecution");
  call.writeInt(kIteratorHandle);
  call.writeInt(kProgressHandle);
  call.writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(kIteratorHandle).i32(kProgressHandle).i32(0).bytes());
  EXPECT_EQ(runScript("tables"), "tables host=7 context=8 iterator=5 progress=6 channel=- reserved=null");

  // The progress table reaches the host on async_fromremote, with the status both ways.
  EXPECT_EQ(runScript("status 40\nReport halfway"), "status 40\nReport result=0 status=41");
  ASSERT_TRUE(sink().waitFor(1, std::chrono::seconds(10)));
  EXPECT_EQ(sink().messages()[0].name, Remote::kReport);
  EXPECT_EQ(sink().messages()[0].data, "halfway");
  EXPECT_EQ(sink().messages()[0].status, 40);
}

TEST_F(ComponentCallsTest, BeginsAnInteractionWithAChannelTableForSend) {
  startComponent();
  request("vorn_component_beginInteraction").writeInt(kChannelHandle);
  mainCall().writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(kChannelHandle).i32(0).bytes());
  EXPECT_EQ(runScript("Send hello"), "Send result=0 status=1");
  ASSERT_TRUE(sink().waitFor(1, std::chrono::seconds(10)));
  EXPECT_EQ(sink().messages()[0].name, Remote::kSend);
  EXPECT_EQ(sink().messages()[0].data, "hello");
  request("vorn_component_endInteraction").writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).i32(0).bytes());
}

TEST_F(ComponentCallsTest, GivesARequestTheTextAndItsLengthAndEchoesIt) {
  startComponent();
  request("vorn_component_request").writeString("echo");
  mainCall().writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).str("echo").i32(0).bytes());
  EXPECT_EQ(runScript("echo"), "echo length=4");
  // A text the module does not understand fails (3) and is still echoed as sent.
  request("vorn_component_request").writeString("abc");
  mainCall().writeInt(6);
  EXPECT_EQ(callMain(), Wire().reply(3).str("abc").i32(6).bytes());
}

// The module reads its request text line by line while it runs, and the host's answer to its
// first service request is larger than the request: the text stays as sent, and so does its echo.
TEST_F(ComponentCallsTest, KeepsARequestsTextWholeWhileTheModuleCallsHostServices) {
  startComponent();
  services().setText(Remote::kGetParameters, std::string(300000, 'p'));
  const std::string script = "GetParameters 400000\nGetHostInformation 64\necho";
  request("vorn_component_request").writeString(script);
  mainCall().writeInt(0);
  EXPECT_EQ(callMain(), Wire().reply(0).str(script).i32(0).bytes());
  request("vorn_component_getRequestReply").writeUint(kReplyCapacity);
  mainCall().writeInt(0);
  callMain();
  EXPECT_EQ(mainCall().readUint(), 0u);
  const uint32_t size = mainCall().readUint();
  ASSERT_EQ(mainCall().readInt(), 1);
  const unsigned char* outcome = mainCall().readView(size);
  ASSERT_NE(outcome, nullptr);
  const std::string text(reinterpret_cast<const char*>(outcome), size);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "GetHostInformation result=0 status=0 size=18 guard=ok data=GetHostInformation\necho length=" +
                std::to_string(script.size()));
}

TEST_F(ComponentCallsTest, ServesEveryContextAndHostServiceDuringAComponentCall) {
  startComponent();
  services().setText(Remote::kGetParameters, "<parameters/>");
  services().setStatusDelta(100);
  EXPECT_EQ(runScript("status 5\nGetParameters 64"),
            "status 5\nGetParameters result=0 status=105 size=13 guard=ok data=<parameters/>");
  EXPECT_EQ(runScript("GetPassword db 64"),
            "GetPassword result=0 status=105 text=unchanged size=14 guard=ok data=GetPassword:db");
  EXPECT_EQ(runScript("GetHostInformation 64"),
            "GetHostInformation result=0 status=105 size=18 guard=ok data=GetHostInformation");
  EXPECT_EQ(runScript("Trace hello there"), "Trace done");
  ASSERT_EQ(services().log().size(), 4u);
  EXPECT_EQ(services().log()[1].text, "db");
  EXPECT_EQ(services().log()[3].text, "hello there");
}

// The host calls back into the program while it answers the module's service request, and the
// module calls the host again from inside that call: four levels of calls on one channel.
TEST_F(ComponentCallsTest, ServesHostServiceCallsNestedThreeDeepInsideAComponentCall) {
  startComponent("on getDataModel GetContextInformation 64");
  services().setText(Remote::kGetContextInformation, "<context/>");
  Bytes nestedReply;
  services().onNext(Remote::kGetParameters, [&] {
    Remote::RemoteCall& call = request("vorn_component_getDataModel");
    call.writeInt(2);
    call.writeUint(64);
    call.writeInt(0);
    nestedReply = callMain();
  });

  const std::string reply = runScript("GetParameters 64");

  const std::string model = "<dataModel index=\"2\"/>";
  EXPECT_EQ(nestedReply,
            Wire().reply(0).i32(2).u32(static_cast<uint32_t>(model.size())).i32(1).raw(model).i32(0).bytes());
  ASSERT_EQ(services().log().size(), 2u);
  EXPECT_EQ(services().log()[0].name, Remote::kGetParameters);
  EXPECT_EQ(services().log()[1].name, Remote::kGetContextInformation);
  // The inner service's outcome first (it ran inside the outer one), then the outer one's.
  const size_t inner = reply.find("GetContextInformation result=0 status=0 size=10 guard=ok data=<context/>");
  const size_t outer = reply.find("GetParameters result=0 status=0 size=13 guard=ok data=GetParameters");
  ASSERT_NE(inner, std::string::npos) << reply;
  ASSERT_NE(outer, std::string::npos) << reply;
  EXPECT_LT(inner, outer);
}

TEST_F(ComponentCallsTest, RefusesToReplaceTheModuleWhileItIsInsideACall) {
  startComponent();
  std::string nested;
  services().onNext(Remote::kGetParameters, [&] {
    bool flag = true;
    // Unloading now would pull the module's code from under its own running call.
    EXPECT_EQ(loadModule(vorn::test::testModulePath(), "", true, &flag), VORN_RESULT_LOAD_FAILED);
    EXPECT_TRUE(flag);
  });
  EXPECT_EQ(runScript("GetParameters 64"),
            "GetParameters result=0 status=0 size=13 guard=ok data=GetParameters");
  // The module is still the one loaded, with its component.
  EXPECT_EQ(runScript("info"), "info peer=0 value=0 text=");
}

}  // namespace
