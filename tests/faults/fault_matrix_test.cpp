// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fault matrix: every call a session makes, with the module crashing, aborting, exiting or
// hanging inside it. Each cell ends with the right session error naming the call, leaves the
// session broken, and once the session is gone leaves no shared object and no process behind.

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <tuple>

#include "fault_fixture.h"

namespace {

using vorn::HostSession;
using vorn::SessionError;
using vorn::test::ExpectedEnd;
using Kind = vorn::SessionError::Kind;

struct CallCase {
  const char* name;       // in the test's name
  const char* call;       // the call's own name, which the error's text gives
  const char* operation;  // the operation the fault is set on; null for the load, whose entry misbehaves
  void (*invoke)(HostSession& session);
};

constexpr CallCase kCalls[] = {
    {"DefineTargetLibrary", "_define_target_library", nullptr, nullptr},
    {"Initialise", "vorn_initialise", "initialise", [](HostSession& s) { s.initialise(1); }},
    {"GetModuleInformation", "vorn_getModuleInformation", "getModuleInformation",
     [](HostSession& s) { s.getModuleInformation(4096); }},
    {"CreateComponent", "vorn_create_component", "create_component",
     [](HostSession& s) { s.createComponent(2, "second"); }},
    {"CreatePeer", "quorext_create_peer", "quorext_create_peer",
     [](HostSession& s) { s.createPeer(2, 7, "peer"); }},
    {"Configure", "vorn_component_configure", "configure", [](HostSession& s) { s.configure(); }},
    {"GetDataModel", "vorn_component_getDataModel", "getDataModel",
     [](HostSession& s) { s.getDataModel(1, 4096); }},
    {"GetExecutionRequirements", "vorn_component_getExecutionRequirements", "getExecutionRequirements",
     [](HostSession& s) { s.getExecutionRequirements(4096); }},
    {"BeginExecution", "vorn_component_beginExecution", "beginExecution",
     [](HostSession& s) { s.beginExecution(3, 4); }},
    {"EndExecution", "vorn_component_endExecution", "endExecution", [](HostSession& s) { s.endExecution(); }},
    // Served by the remote's background thread, with no other call in progress.
    {"CancelExecution", "vorn_component_cancelExecution", "cancelExecution",
     [](HostSession& s) { s.cancelExecution(); }},
    {"BeginInteraction", "vorn_component_beginInteraction", "beginInteraction",
     [](HostSession& s) { s.beginInteraction(5); }},
    {"EndInteraction", "vorn_component_endInteraction", "endInteraction",
     [](HostSession& s) { s.endInteraction(); }},
    {"Request", "vorn_component_request", "request", [](HostSession& s) { s.request("echo"); }},
    {"GetRequestReply", "vorn_component_getRequestReply", "getRequestReply",
     [](HostSession& s) { s.getRequestReply(4096); }},
    {"NextRecord", "vorn_component_nextRecord", "nextRecord", [](HostSession& s) { s.nextRecord(); }},
    {"GetRecordValue", "vorn_component_getRecordValue", "getRecordValue",
     [](HostSession& s) { s.getRecordValue(0); }},
    {"BulkFetch", "vorn_component_bulkFetch", "bulkFetch", [](HostSession& s) { s.bulkFetch(8); }},
    {"GetErrorDetail", "vorn_component_getErrorDetail", "getErrorDetail",
     [](HostSession& s) { s.getErrorDetail(4096); }},
    {"GetSQLGeneration", "vorn_component_getSQLGeneration", "getSQLGeneration",
     [](HostSession& s) { s.getSQLGeneration(4096); }},
    {"GetCatalogueInformation", "vorn_component_getCatalogueInformation", "getCatalogueInformation",
     [](HostSession& s) { s.getCatalogueInformation("query", 4096); }},
    {"DestroyComponent", "vorn_destroy_component", "destroy_component",
     [](HostSession& s) { s.destroyComponent(); }},
};

struct FaultCase {
  const char* name;     // in the test's name
  const char* command;  // the fault as the module's "fault" command takes it
  const char* entry;    // the entry symbol that misbehaves the same way while the library loads
  ExpectedEnd end;
};

constexpr FaultCase kFaults[] = {
    {"Crash", "crash", "vorn_test_entry_crash", {Kind::Crashed, std::nullopt, SIGSEGV}},
    {"Abort", "abort", "vorn_test_entry_abort", {Kind::Crashed, std::nullopt, SIGABRT}},
    {"Exit3", "exit 3", "vorn_test_entry_exit3", {Kind::Crashed, 3, std::nullopt}},
    {"Hang", "hang", "vorn_test_entry_hang", {Kind::DeadlinePassed, std::nullopt, std::nullopt}},
};

// Readable parameters in gtest's messages.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.call; }
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.command; }

class FaultMatrixTest : public vorn::test::FaultFixture,
                        public ::testing::WithParamInterface<std::tuple<CallCase, FaultCase>> {
 protected:
  const CallCase& call() const { return std::get<0>(GetParam()); }
  const FaultCase& fault() const { return std::get<1>(GetParam()); }
  bool hangs() const { return fault().end.kind == Kind::DeadlinePassed; }

  // Brings the session to the faulty call, which it then makes.
  void makeTheFaultyCall(HostSession& session) {
    if (call().operation == nullptr) {
      // The remote answers before any module is loaded; so the deadline is not spent on its start.
      session.getModuleInformation(64);
      if (hangs()) session.setCallDeadline(kShortDeadline);
      session.defineTargetLibrary(VORN_TEST_MODULE_PATH, fault().entry);
      return;
    }
    ASSERT_EQ(session.defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    // The component's creation script sets the fault, so that even initialise can meet it.
    const std::string script = std::string("fault ") + call().operation + " " + fault().command;
    ASSERT_EQ(session.createComponent(2, script).result, 0u);
    if (std::string(call().operation) != "initialise") {
      ASSERT_EQ(session.initialise(1).result, 0u);
    }
    if (hangs()) session.setCallDeadline(kShortDeadline);
    call().invoke(session);
  }
};

TEST_P(FaultMatrixTest, TheCallEndsWithItsErrorTheSessionStaysBrokenAndNothingIsLeft) {
  vorn::SessionOptions options;
  if (hangs()) options.cancelDeadline = kShortDeadline;
  std::unique_ptr<HostSession> session = startSession(options);
  try {
    makeTheFaultyCall(*session);
    ADD_FAILURE() << "the call returned although the module misbehaved in it";
  } catch (const SessionError& error) {
    vorn::test::expectEnd(error, fault().end, call().call);
  }
  try {
    session->getErrorDetail(64);
    ADD_FAILURE() << "a broken session answered a later call";
  } catch (const SessionError& again) {
    EXPECT_STREQ(vorn::kindName(again.kind()), vorn::kindName(fault().end.kind)) << again.what();
  }
  endAndExpectNothingLeft(std::move(session));
  expectFreshSessionWorks();
}

std::string cellName(const ::testing::TestParamInfo<std::tuple<CallCase, FaultCase>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultMatrixTest,
                         ::testing::Combine(::testing::ValuesIn(kCalls), ::testing::ValuesIn(kFaults)),
                         cellName);

}  // namespace
