// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Processes a module starts end with its session: a helper the module starts stays in the remote's
// group (its process group on POSIX, its job on Windows), and however the session ends (in order,
// by its destructor, by a crash, by a passed deadline) the helper and the rest of the group are
// gone. The host killed is the kill matrix's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fault_fixture.h"
#include "process_probe.h"

namespace {

using vorn::HostSession;
using vorn::SessionError;
using vorn::test::eventually;
using vorn::test::runningGroupMembers;
using vorn::test::SeenProcess;

struct EndCase {
  const char* name;
  // Ends the session or breaks it; the session is destroyed afterwards in every case.
  void (*end)(std::unique_ptr<HostSession>& session);
};

void expectFailure(HostSession& session, const std::string& command, SessionError::Kind kind) {
  try {
    session.request(command);
    ADD_FAILURE() << "expected a session error";
  } catch (const SessionError& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
  }
}

constexpr EndCase kEnds[] = {
    {"terminate", [](std::unique_ptr<HostSession>& s) { EXPECT_EQ(s->terminate(), 0); }},
    {"destructor", [](std::unique_ptr<HostSession>& s) { s.reset(); }},
    {"crash",
     [](std::unique_ptr<HostSession>& s) { expectFailure(*s, "crash", SessionError::Kind::Crashed); }},
    {"deadline",
     [](std::unique_ptr<HostSession>& s) {
       s->setCallDeadline(std::chrono::milliseconds(300));
       expectFailure(*s, "hang", SessionError::Kind::DeadlinePassed);
     }},
};

class ProcessGroupTest : public vorn::test::FaultFixture {};

TEST_F(ProcessGroupTest, AHelperTheModuleStartedEndsWithTheSessionHoweverItEnds) {
  for (const EndCase& c : kEnds) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HostSession> session = startLoaded();
    const std::optional<SeenProcess> remote =
        SeenProcess::of(static_cast<unsigned long>(session->remotePid()));
    ASSERT_TRUE(remote.has_value());
    const std::string reply = ask(*session, "spawn-helper");
    ASSERT_THAT(reply, ::testing::StartsWith("helper pid=")) << reply;
    const std::optional<SeenProcess> helper = SeenProcess::of(std::stoul(reply.substr(11)));
    ASSERT_TRUE(helper.has_value()) << reply;
    EXPECT_TRUE(helper->inGroupOf(*remote)) << "the helper is in the remote's group";

    c.end(session);
    // Before the session is gone: a broken session has ended its remote's group already.
    EXPECT_TRUE(eventually([&] { return !helper->running(); }))
        << "the helper " << helper->pid() << " outlived the session";
    helper->kill();
    session.reset();
    EXPECT_TRUE(eventually([&] { return runningGroupMembers(*remote).empty(); }))
        << "the remote's group still has members";
  }
}

}  // namespace
