// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The bound on nesting at the remote's end: a host that answers every service request with another
// call of its own, as deep as it likes. The remote serves such calls up to the bound, refuses the
// first one beyond it with the no-handler reply (its stack is never exhausted), and goes on serving
// once the host unwinds.

#include <gtest/gtest.h>

#include <string>

#include "protocol/wire_constants.h"
#include "remote_fixture.h"

namespace {

using vorn::test::Bytes;
using vorn::test::RemoteFixture;
using vorn::test::Wire;

class NestingBoundTest : public RemoteFixture {
 protected:
  // One raw message each way on main, without the host channel's own bound in between.
  Bytes exchange(const Bytes& message) {
    EXPECT_TRUE(channels().main().send(message.data(), static_cast<uint32_t>(message.size())));
    EXPECT_TRUE(channels().main().receive());
    return Bytes(mainCall().data(), mainCall().data() + mainCall().receivedLength());
  }
};

TEST_F(NestingBoundTest, RefusesTheFirstCallBeyondTheBoundAndUnwindsTheRest) {
  // Every configure traces first, and the host answers each trace with another configure.
  startComponent("on configure Trace deeper");
  const Bytes configure = Wire().str("vorn_component_configure").i32(0).i32(0);
  const Bytes trace = Wire().str(Remote::kTrace).i32(kHostHandle).str("deeper");
  uint32_t depth = 0;
  while (depth < Remote::kMaxNestingDepth) {
    const Bytes answer = exchange(configure);
    if (answer != trace) break;
    ++depth;
  }
  ASSERT_EQ(depth, Remote::kMaxNestingDepth) << "each call up to the bound was served";
  EXPECT_EQ(exchange(configure), Wire().reply(Remote::kNoHandlerStatus).bytes()) << "one more is refused";

  // Answering the traces from the innermost out ends each configure in turn.
  const Bytes traceDone = Wire().reply(0).str("");
  for (; depth > 0; --depth) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(exchange(traceDone), Wire().reply(0).i32(0).bytes());
  }
  // The program serves on as before; TearDown's "TERMINATE" then expects exit code 0.
  EXPECT_EQ(runScript("on configure"), "ok");
  EXPECT_EQ(exchange(configure), Wire().reply(0).i32(0).bytes());
}

}  // namespace
