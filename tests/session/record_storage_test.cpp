// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Records through storage that is kept from fetch to fetch: the host's record source refilling the
// answer it sent before, a host pulling blocks into one kept result, and the remote's block of the
// module's values, one per level of nested calls. What a kept store held before must never show.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/watchdog.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"

namespace {

using vorn::BulkFetchResult;
using vorn::Value;

// Answers GetParameters, and on request makes one nested bulk fetch of the module from inside it.
class NestingServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService, int32_t, int32_t status) override {
    if (nestedCount != 0 && session != nullptr) {
      const uint32_t count = nestedCount;
      nestedCount = 0;  // the nested call runs the module's hook too; it must not nest again
      nested = session->bulkFetch(count);
    }
    return {0, "parameters", status};
  }

  vorn::HostSession* session = nullptr;
  uint32_t nestedCount = 0;
  BulkFetchResult nested;
};

class RecordStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vorn::SessionOptions options;
    options.remotePath = VORN_REMOTE_PATH;
    options.callDeadline = std::chrono::seconds(60);
    session = vorn::HostSession::start(services, options);
    services.session = session.get();
    ASSERT_EQ(session->defineTargetLibrary(VORN_TEST_MODULE_PATH).result, 0u);
    ASSERT_EQ(session->initialise(1).result, 0u);
    ASSERT_EQ(session->createComponent(2, "").result, 0u);
  }
  void TearDown() override {
    services.session = nullptr;
    if (session) {
      EXPECT_EQ(session->terminate(), 0) << "a leak or a fault in the remote";
    }
  }

  std::string ask(const std::string& script) {
    EXPECT_EQ(session->request(script).result, 0u) << script;
    return session->getRequestReply(1u << 22).bytes;
  }

  // The test module's output value (r, c), null where `nulls` names its linear index.
  static Value output(uint32_t r, uint32_t c, uint32_t columns, const std::vector<uint32_t>& nulls) {
    for (const uint32_t i : nulls) {
      if (i == r * columns + c) return std::nullopt;
    }
    return "r" + std::to_string(r) + "c" + std::to_string(c);
  }

  const vorn::test::Watchdog watchdog{std::chrono::seconds(120)};
  NestingServices services;
  std::unique_ptr<vorn::HostSession> session;
};

// Rows whose values change length and nullness from block to block, so that a value read over one
// of the block before shows any byte, length or null left behind.
TEST_F(RecordStorageTest, ARecordSourceFeedsEveryValueExactlyAcrossFetches) {
  std::vector<std::vector<Value>> table;
  std::string expected;
  for (uint32_t r = 0; r < 2500; ++r) {
    std::vector<Value> row;
    for (uint32_t c = 0; c < 2; ++c) {
      Value value;
      if ((r + c) % 7 != 2) {
        value = (r + c) % 3 == 0
                    ? "long-" + std::to_string(r) + "-" + std::string(30, static_cast<char>('a' + c))
                    : "s" + std::to_string(r);
      }
      expected += r == 0 && c == 0 ? "" : c == 0 ? ";" : ",";
      expected += value ? *value : "\\N";
      row.push_back(value);
    }
    table.push_back(row);
  }
  vorn::TableSource source(2, table);
  services.setRecordSource(&source);
  ASSERT_EQ(session->beginExecution(3, 4).result, 0u);
  // 2000 values a fetch: 1000, 1000 and 500 rows.
  EXPECT_EQ(ask("ReadAll 2"), "ReadAll values=" + expected + " rows=2500 status=0");
  EXPECT_EQ(session->endExecution().result, 0u);
  services.setRecordSource(nullptr);
}

TEST_F(RecordStorageTest, BulkFetchIntoAKeptResultHoldsEachBlockExactly) {
  const std::vector<uint32_t> nulls{4, 31, 32};
  ask("rows 23 cols 3 null 4 null 31 null 32");
  BulkFetchResult kept;
  uint32_t firstRow = 0;
  for (;;) {
    session->bulkFetch(kept, 9);
    ASSERT_EQ(kept.result, 0u);
    if (kept.rows == 0) break;
    SCOPED_TRACE(firstRow);
    ASSERT_EQ(kept.valuesPerRow, 3u);
    std::vector<Value> expected;
    for (uint32_t r = firstRow; r < firstRow + kept.rows; ++r) {
      for (uint32_t c = 0; c < 3; ++c) expected.push_back(output(r, c, 3, nulls));
    }
    EXPECT_EQ(kept.values, expected);
    firstRow += kept.rows;
  }
  EXPECT_EQ(firstRow, 23u);
  EXPECT_TRUE(kept.values.empty());
}

// The module's bulk fetch asks for its parameters before it fills its arrays, and the host answers
// by fetching a larger block first: the outer fetch's arrays must not be the inner one's.
TEST_F(RecordStorageTest, ABulkFetchNestedInAServiceAnswerLeavesTheOuterBlockWhole) {
  ask("rows 150 cols 2\non bulkFetch GetParameters 64");
  services.nestedCount = 200;
  const BulkFetchResult outer = session->bulkFetch(4);

  ASSERT_EQ(services.nested.result, 0u);
  ASSERT_EQ(services.nested.rows, 100u);
  for (uint32_t r = 0; r < 100; ++r) {
    for (uint32_t c = 0; c < 2; ++c) ASSERT_EQ(services.nested.values[r * 2 + c], output(r, c, 2, {}));
  }
  ASSERT_EQ(outer.result, 0u);
  EXPECT_EQ(outer.rows, 2u);
  EXPECT_EQ(outer.values, (std::vector<Value>{"r100c0", "r100c1", "r101c0", "r101c1"}));
}

}  // namespace
