// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The checking mode of a real VornRemote, asked for over a real session: off until "_check_begin"
// (the remote answers as one without the extension), then guarded buffers that end the remote at a
// write past the capacity, the record of refused calls, and the process's facts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <vorn/host/host_session.h>
#include <vorn/module.h>

#include "check/check_extension.h"
#include "protocol/message_catalogue.h"
#include "support/test_platform.h"
#include "support/watchdog.h"
#include "support/wire.h"
#include "vorn-check/check_services.h"
#include "vorn-check/remote_facts.h"

namespace vorn {
namespace {

constexpr int32_t kHost = 1, kContext = 2;

class CheckingRemoteTest : public ::testing::Test {
 protected:
  void start(const char* module, const std::string& component = "") {
    session_ = HostSession::start(services_);
    ASSERT_EQ(session_->defineTargetLibrary(module).result, VORN_RESULT_OK);
    ASSERT_EQ(session_->initialise(kHost).result, VORN_RESULT_OK);
    ASSERT_EQ(session_->createComponent(kContext, component).result, VORN_RESULT_OK);
  }

  test::Watchdog watchdog_{std::chrono::seconds(60)};
  CheckServices services_{ServiceDocuments{}, syntheticInput(1, 10), 1};
  std::unique_ptr<HostSession> session_;
};

TEST_F(CheckingRemoteTest, ARemoteNotAskedAnswersTheFactsAsAnUnknownRequest) {
  start(VORN_CHECK_MODULE_SOUND_PATH);
  // The reply of a remote that does not know a request: "return" and 2 alone.
  EXPECT_EQ(session_->exchangeRaw(test::Wire().request(Remote::kCheckFacts, 0).u32(4096)),
            test::Wire().reply(2).bytes());
  EXPECT_FALSE(readFacts(*session_));
  // Asking turns it on, and then the facts come.
  EXPECT_EQ(session_->exchangeRaw(test::Wire().request(Remote::kCheckBegin, 0)),
            test::Wire().reply(0).bytes());
  EXPECT_TRUE(readFacts(*session_));
  EXPECT_EQ(session_->terminate(), 0);
}

TEST_F(CheckingRemoteTest, AWriteOneBytePastTheCapacityEndsTheRemoteAtOnce) {
  start(VORN_CHECK_MODULE_OVERRUN_PATH);
  ASSERT_TRUE(beginChecking(*session_));
  ASSERT_EQ(session_->configure().result, VORN_RESULT_OK);
  const BufferResult whole = session_->getDataModel(0, 65536);
  ASSERT_EQ(whole.result, VORN_RESULT_OK);
  // One byte of room for the module's terminator: nothing past the capacity, nothing happens.
  EXPECT_EQ(session_->getDataModel(0, whole.size + 1).bytes.substr(0, whole.size), whole.bytes);
  try {
    session_->getDataModel(0, whole.size);
    FAIL() << "the write past the capacity went unnoticed";
  } catch (const SessionError& error) {
    EXPECT_EQ(error.kind(), SessionError::Kind::Crashed);
    EXPECT_EQ(error.exitCode(), std::optional<int>(Remote::kOverrunExitStatus)) << error.what();
  }
}

TEST_F(CheckingRemoteTest, TheBufferKeepsWhatTheModuleWroteAtEveryCapacity) {
  start(VORN_CHECK_MODULE_SOUND_PATH);
  ASSERT_TRUE(beginChecking(*session_));
  ASSERT_EQ(session_->configure().result, VORN_RESULT_OK);
  const BufferResult whole = session_->getDataModel(0, 65536);
  ASSERT_EQ(whole.result, VORN_RESULT_OK);
  for (const uint32_t capacity : {0u, 1u, whole.size - 1, whole.size, whole.size + 100}) {
    SCOPED_TRACE(capacity);
    const BufferResult got = session_->getDataModel(0, capacity);
    EXPECT_EQ(got.size, whole.size);
    EXPECT_EQ(got.result == VORN_RESULT_OK, capacity >= whole.size);
    if (got.result == VORN_RESULT_OK) {
      EXPECT_EQ(got.bytes, whole.bytes);
    }
  }
  // The guarded arrays of a bulk fetch carry the rows as the ordinary ones do: 13 values hold two
  // rows of six.
  ASSERT_EQ(session_->beginExecution(3, 4).result, VORN_RESULT_OK);
  const BulkFetchResult block = session_->bulkFetch(13);
  EXPECT_EQ(block.rows, 2u);
  const Rows input = syntheticInput(1, 10).rows;
  std::vector<Value> expected(input[0].begin(), input[0].end());
  expected.insert(expected.end(), input[1].begin(), input[1].end());
  EXPECT_EQ(block.values, expected);
  EXPECT_EQ(session_->terminate(), 0);
}

TEST_F(CheckingRemoteTest, RecordsEachMainChannelCallFromAWrongThread) {
  // The scriptable module runs each request as a script; "thread" runs a command on a thread of its own.
  start(VORN_TEST_MODULE_PATH);
  ASSERT_TRUE(beginChecking(*session_));
  ASSERT_EQ(session_->beginInteraction(5).result, VORN_RESULT_OK);
  session_->request("thread GetContextInformation 100\nthread GetContextInformation 100\nthread Trace hello");
  const std::optional<RemoteFacts> facts = readFacts(*session_);
  ASSERT_TRUE(facts);
  const std::vector<std::pair<std::string, uint64_t>> expected{{"GetContextInformation", 2}, {"Trace", 1}};
  EXPECT_EQ(facts->refused, expected);
  // The module was told so, as without the checking mode.
  EXPECT_NE(session_->getRequestReply(4096).bytes.find("result=25"), std::string::npos);
  EXPECT_EQ(session_->terminate(), 0);
}

TEST_F(CheckingRemoteTest, FactsDescribeTheProcessAndTheModulesTable) {
  start(VORN_CHECK_MODULE_SOUND_PATH);
  ASSERT_TRUE(beginChecking(*session_));
  const std::optional<RemoteFacts> facts = readFacts(*session_);
  ASSERT_TRUE(facts);
  EXPECT_GT(facts->heapInUse, 0u);
  if (test::processHandleCountKnown()) {  // wine 8 counts no handles (test_platform.h)
    EXPECT_GE(facts->descriptors, 3u);
  }
  EXPECT_GE(facts->threads, 2u);  // the main thread and the one that serves cancellations
  EXPECT_TRUE(facts->loaded);
  EXPECT_EQ(facts->abiVersion, VORN_ABI_VERSION);
  EXPECT_EQ(facts->tableSize, sizeof(VornModuleApi));
  EXPECT_TRUE(facts->offers("vorn_component_bulkFetch"));
  EXPECT_FALSE(facts->offers("vorn_component_getSQLGeneration"));
  EXPECT_TRUE(facts->refused.empty());
  EXPECT_EQ(session_->terminate(), 0);
}

TEST_F(CheckingRemoteTest, TheOfferedOperationsAreNamedAsTheCatalogueNamesThemInItsOrder) {
  // The scriptable module fills every slot; its row-by-row entry leaves the bulk fetch's empty.
  const std::vector<std::string> all = Remote::moduleOperationNames();
  std::vector<std::string> rowByRow = all;
  rowByRow.erase(std::find(rowByRow.begin(), rowByRow.end(), Remote::calls::BulkFetch::name));
  struct Case {
    const char* entry;
    const std::vector<std::string>& offered;
  };
  const Case kCases[] = {{"", all}, {"vorn_test_entry_row_by_row", rowByRow}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entry);
    session_ = HostSession::start(services_);
    ASSERT_EQ(session_->defineTargetLibrary(VORN_TEST_MODULE_PATH, c.entry).result, VORN_RESULT_OK);
    ASSERT_TRUE(beginChecking(*session_));
    const std::optional<RemoteFacts> facts = readFacts(*session_);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->offered, c.offered);
    EXPECT_EQ(session_->terminate(), 0);
  }
}

}  // namespace
}  // namespace vorn
