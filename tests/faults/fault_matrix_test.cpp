// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The fault matrix: every call a session makes, with the module crashing, aborting, exiting or
// hanging inside it. Each cell ends with the right session error naming the call, leaves the
// session broken, and once the session is gone leaves no shared object and no process behind.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fault_fixture.h"
#include "protocol/message_catalogue.h"
#include "support/test_platform.h"

namespace {

using vorn::HostSession;
using vorn::SessionError;
using vorn::test::ExpectedEnd;
using Kind = vorn::SessionError::Kind;
namespace calls = Remote::calls;

struct CallCase {
  const char* name;  // in the test's name
  // The call's name, which the error's text gives; for a module operation also the operation the
  // fault is set on (the module takes its full name).
  const char* call;
  // Makes the call; null for the load, whose entry misbehaves instead.
  void (*invoke)(HostSession& session);
};

constexpr CallCase kCalls[] = {
    {"DefineTargetLibrary", calls::DefineTargetLibrary::name, nullptr},
    {"Initialise", calls::Initialise::name, [](HostSession& s) { s.initialise(1); }},
    {"GetModuleInformation", calls::GetModuleInformation::name,
     [](HostSession& s) { s.getModuleInformation(4096); }},
    {"CreateComponent", calls::CreateComponent::name, [](HostSession& s) { s.createComponent(2, "second"); }},
    {"CreatePeer", calls::CreatePeer::name, [](HostSession& s) { s.createPeer(2, 7, "peer"); }},
    {"Configure", calls::Configure::name, [](HostSession& s) { s.configure(); }},
    {"GetDataModel", calls::GetDataModel::name, [](HostSession& s) { s.getDataModel(1, 4096); }},
    {"GetExecutionRequirements", calls::GetExecutionRequirements::name,
     [](HostSession& s) { s.getExecutionRequirements(4096); }},
    {"BeginExecution", calls::BeginExecution::name, [](HostSession& s) { s.beginExecution(3, 4); }},
    {"EndExecution", calls::EndExecution::name, [](HostSession& s) { s.endExecution(); }},
    // Served by the remote's background thread, with no other call in progress.
    {"CancelExecution", calls::CancelExecution::name, [](HostSession& s) { s.cancelExecution(); }},
    {"BeginInteraction", calls::BeginInteraction::name, [](HostSession& s) { s.beginInteraction(5); }},
    {"EndInteraction", calls::EndInteraction::name, [](HostSession& s) { s.endInteraction(); }},
    {"Request", calls::Request::name, [](HostSession& s) { s.request("echo"); }},
    {"GetRequestReply", calls::GetRequestReply::name, [](HostSession& s) { s.getRequestReply(4096); }},
    {"NextRecord", calls::NextRecord::name, [](HostSession& s) { s.nextRecord(); }},
    {"GetRecordValue", calls::GetRecordValue::name, [](HostSession& s) { s.getRecordValue(0); }},
    {"BulkFetch", calls::BulkFetch::name, [](HostSession& s) { s.bulkFetch(8); }},
    {"GetErrorDetail", calls::GetErrorDetail::name, [](HostSession& s) { s.getErrorDetail(4096); }},
    {"GetSQLGeneration", calls::GetSQLGeneration::name, [](HostSession& s) { s.getSQLGeneration(4096); }},
    {"GetCatalogueInformation", calls::GetCatalogueInformation::name,
     [](HostSession& s) { s.getCatalogueInformation("query", 4096); }},
    {"DestroyComponent", calls::DestroyComponent::name, [](HostSession& s) { s.destroyComponent(); }},
};

struct FaultCase {
  const char* name;     // in the test's name
  const char* command;  // the fault as the module's "fault" command takes it
  const char* entry;    // the entry symbol that misbehaves the same way while the library loads
  ExpectedEnd end;
};

const FaultCase kFaults[] = {
    {"Crash", "crash", "vorn_test_entry_crash", vorn::test::crashed(vorn::test::nullWriteEnd())},
    {"Abort", "abort", "vorn_test_entry_abort", vorn::test::crashed(vorn::test::abortEnd())},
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
    if (call().invoke == nullptr) {
      // The remote answers before any module is loaded; so the deadline is not spent on its start.
      session.getModuleInformation(64);
      if (hangs()) session.setCallDeadline(kShortDeadline);
      session.defineTargetLibrary(VORN_TEST_MODULE_PATH, fault().entry);
      return;
    }
    ASSERT_EQ(session.defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    // The component's creation script sets the fault, so that even initialise can meet it.
    const std::string script = std::string("fault ") + call().call + " " + fault().command;
    ASSERT_EQ(session.createComponent(2, script).result, 0u);
    if (std::string(call().call) != calls::Initialise::name) {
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

// The matrix holds the load and every operation of the module, as the catalogue lists them.
TEST(FaultMatrixCalls, AreTheLoadAndEveryModuleOperationOfTheCatalogue) {
  std::vector<std::string> operations;
  for (const CallCase& c : kCalls) {
    if (c.invoke != nullptr) operations.emplace_back(c.call);
  }
  EXPECT_EQ(operations, Remote::moduleOperationNames());
  EXPECT_STREQ(kCalls[0].call, calls::DefineTargetLibrary::name);
}

}  // namespace
