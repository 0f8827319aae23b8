// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service_test_fixture.h"
#include "services/service_tables.h"

namespace {

using vorn::test::Answer;
using vorn::test::answerWith;
using vorn::test::Bytes;
using vorn::test::dropReply;
using vorn::test::ServiceTest;
using vorn::test::Wire;

using Values = std::vector<std::optional<std::string>>;

// Drives the iterator table's Next, GetValue, Rewind and BulkFetch against scripted replies on the
// main channel. Next serves rows from a cached block and sends a "BulkFetch" request when no row
// is left in it; GetValue reads from the row that Next made current, and a successful Rewind
// empties the cache. BulkFetch called directly fills the caller's arrays instead. The cache
// outlives a single call, so tests that loop over cases restart it first, and replies must be
// queued in the order the fetches will consume them.
constexpr uint32_t kRowCurrent = VORN_RESULT_OK;
constexpr uint32_t kNoRow = VORN_RESULT_NO_ROW;
constexpr uint32_t kOneRowPerFetch = VORN_RESULT_ONE_ROW_PER_FETCH;
// Stands for a null pointer in the expected texts, which keeps a null value apart from an empty
// one.
constexpr const char kNull[] = "<null>";

// `rows` rows of `valuesPerRow` values, "r<row>c<column>", numbered from `firstRow`.
Values grid(uint32_t rows, uint32_t valuesPerRow, uint32_t firstRow = 0) {
  // Values are laid out row by row: grid(1, 2, 3) gives "r3c0", "r3c1". Starting at a later row
  // lets a test tell one block from another.
  Values values;
  for (uint32_t r = firstRow; r < firstRow + rows; ++r) {
    for (uint32_t c = 0; c < valuesPerRow; ++c)
      values.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
  }
  return values;
}

// A "BulkFetch" reply: result, an unused int, the values (null or length and bytes), the two counts and
// the status.
Bytes fetchReply(uint32_t result, const Values& values, uint32_t valuesPerRow, uint32_t rows,
                 int32_t status = 0) {
  Wire reply;
  reply.ret().i32(result).i32(0).u32(static_cast<uint32_t>(values.size()));
  for (const std::optional<std::string>& value : values) {
    if (value) {
      reply.flag(0).str(*value);
    } else {
      reply.flag(1);
    }
  }
  return reply.i32(valuesPerRow).i32(rows).i32(status);
}

// After the capacity come the two counts the caller holds from before, then its status. The handle
// is written as 7 and has to equal the one the tests pass.
Bytes fetchRequest(uint32_t capacity, uint32_t valuesPerRow, uint32_t rows, int32_t status) {
  return Wire().request("BulkFetch", 7).i32(capacity).i32(valuesPerRow).i32(rows).i32(status);
}

std::string text(const unsigned char* value, uint32_t length) {
  return value == nullptr ? kNull : std::string(reinterpret_cast<const char*>(value), length);
}

class RecordIteratorTest : public ServiceTest {
 protected:
  const VornIterator* iterator = Remote::makeIteratorTable(kHandle);

  // On the main thread: one Next, then what GetValue gives for `column` ("<null>" for no value).
  // A null value must come with length 0.
  std::string next(uint32_t column = 0, uint32_t* result = nullptr) {
    int32_t status = 0;
    const uint32_t r = iterator->Next(kHandle, &status);
    if (result != nullptr) *result = r;
    return (r == kRowCurrent ? "" : "no row ") + value(column);
  }
  std::string value(uint32_t column) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>("stale");
    uint32_t length = 99;
    EXPECT_EQ(iterator->GetValue(kHandle, column, &bytes, &length), 0u);
    if (bytes == nullptr) {
      EXPECT_EQ(length, 0u);
    }
    return text(bytes, length);
  }
  std::vector<uint32_t> fetchCapacities() const {
    std::vector<uint32_t> capacities;
    for (const auto& request : mainHost.received("BulkFetch")) {
      const Bytes& b = request.bytes;
      // name (4 + 9 bytes), handle (4), then the capacity
      capacities.push_back(b[17] | b[18] << 8 | b[19] << 16 | static_cast<uint32_t>(b[20]) << 24);
    }
    return capacities;
  }
};

TEST_F(RecordIteratorTest, TheFirstNextAsksFor2000ValuesAndMakesRowZeroCurrent) {
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(3, 2), 2, 3, 8)));
  uint32_t result = 99;
  int32_t status = 5;
  std::string values[2];
  asModule([&] {
    result = iterator->Next(kHandle, &status);
    values[0] = value(0);
    values[1] = value(1);
  });
  ASSERT_EQ(mainHost.received("BulkFetch").size(), 1u);
  EXPECT_EQ(mainHost.received("BulkFetch")[0].bytes, fetchRequest(2000, 0, 0, 5));
  EXPECT_EQ(result, kRowCurrent);
  EXPECT_EQ(status, 8);
  EXPECT_EQ(values[0], "r0c0");
  EXPECT_EQ(values[1], "r0c1");
}

TEST_F(RecordIteratorTest, ABlockOfNRowsGivesNRowsAndTheCallAfterThemFetchesAgain) {
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(3, 2), 2, 3)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(1, 2, 3), 2, 1)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, {}, 2, 0)));
  std::vector<std::string> seen;
  asModule([&] {
    for (int i = 0; i < 5; ++i) seen.push_back(next(1));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0c1", "r1c1", "r2c1", "r3c1", "no row <null>"}));
  const auto fetches = mainHost.received("BulkFetch");
  ASSERT_EQ(fetches.size(), 3u);
  // Each fetch carries the counts of the block before it.
  EXPECT_EQ(fetches[1].bytes, fetchRequest(2000, 2, 3, 0));
  EXPECT_EQ(fetches[2].bytes, fetchRequest(2000, 2, 1, 0));
}

TEST_F(RecordIteratorTest, AFetchOfNoRowsGivesNoRowAndEveryLaterNextFetchesAgain) {
  mainHost.always("BulkFetch", answerWith(fetchReply(0, {}, 3, 0)));
  std::vector<uint32_t> results(3);
  asModule([&] {
    for (uint32_t& result : results) next(0, &result);
  });
  EXPECT_EQ(results, (std::vector<uint32_t>{kNoRow, kNoRow, kNoRow}));
  EXPECT_EQ(mainHost.received("BulkFetch").size(), 3u);
}

TEST_F(RecordIteratorTest, NextOffersOnlyRowsWhoseValuesArrived) {
  // The reply claims 5 rows of 2 but carries the values of 2 rows.
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(2, 2), 2, 5)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, {}, 2, 0)));
  std::vector<std::string> seen;
  asModule([&] {
    for (int i = 0; i < 3; ++i) seen.push_back(next(1));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0c1", "r1c1", "no row <null>"}));
  EXPECT_EQ(mainHost.received("BulkFetch")[1].bytes, fetchRequest(2000, 2, 2, 0));
}

TEST_F(RecordIteratorTest, OneRowPerFetchIsAskedOnceMoreAndItsSizeKeptForLaterFetches) {
  mainHost.queue("BulkFetch", answerWith(fetchReply(kOneRowPerFetch, {}, 4, 0)));
  // A second 13 is not retried: the rows it brings decide.
  mainHost.queue("BulkFetch", answerWith(fetchReply(kOneRowPerFetch, grid(1, 4), 4, 1)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, {}, 4, 0)));
  std::vector<std::string> seen;
  asModule([&] {
    seen.push_back(next(3));
    seen.push_back(next(3));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0c3", "no row <null>"}));
  EXPECT_EQ(fetchCapacities(), (std::vector<uint32_t>{2000, 4, 4}));
}

TEST_F(RecordIteratorTest, OneRowPerFetchWithoutARowWidthKeepsTheBlockSize) {
  mainHost.queue("BulkFetch", answerWith(fetchReply(kOneRowPerFetch, {}, 0, 0)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(1, 1), 1, 1)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, {}, 1, 0)));
  std::vector<std::string> seen;
  asModule([&] {
    seen.push_back(next());
    seen.push_back(next());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0c0", "no row <null>"}));
  EXPECT_EQ(fetchCapacities(), (std::vector<uint32_t>{2000, 2000, 2000}));
}

TEST_F(RecordIteratorTest, GetValueGivesNoValueForNullsAndOutsideTheCurrentRow) {
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, {"a", std::nullopt, ""}, 3, 1)));
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, {}, 3, 0)));
  std::vector<std::string> seen;
  const unsigned char* empty = nullptr;
  uint32_t emptyLength = 99;
  asModule([&] {
    seen.push_back(value(0));  // before any fetch: there is no block at all
    seen.push_back(next(0));
    seen.push_back(value(1));  // a null value
    seen.push_back(value(3));  // beyond the row
    iterator->GetValue(kHandle, 2, &empty, &emptyLength);
    seen.push_back(next(0));  // the input is exhausted: no row is current
  });
  EXPECT_EQ(seen, (std::vector<std::string>{kNull, "a", kNull, kNull, "no row <null>"}));
  // An empty value is a value, not a null.
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(emptyLength, 0u);
}

// In a block of several rows the value after the last column of a row is the next row's first: a
// column at or beyond the row's width must give no value, not a neighbour's.
TEST_F(RecordIteratorTest, GetValueGivesNoValueAtTheRowsWidthWhenAnotherRowFollowsInTheBlock) {
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(2, 2), 2, 2)));
  std::vector<std::string> seen;
  asModule([&] {
    seen.push_back(next(0));
    seen.push_back(value(1));
    seen.push_back(value(2));  // the row's width
    seen.push_back(value(3));
    seen.push_back(next(1));
    seen.push_back(value(2));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0c0", "r0c1", kNull, kNull, "r1c1", kNull}));
}

struct FailedFetchCase {
  const char* what;
  // A function and not a ready Answer, so that each test using the table builds its own.
  Answer (*answer)();
};

// The last two replies start with result 0, so success is decided by whether the whole reply can
// be read, not by the result alone. The third announces two values and carries one.
const FailedFetchCase kFailedFetches[] = {
    {"the host sends no reply", [] { return dropReply(); }},
    {"the reply is cut before the counts", [] { return answerWith(Wire().ret().i32(0).i32(0).i32(0)); }},
    {"the reply's values are cut",
     [] { return answerWith(Wire().ret().i32(0).i32(0).i32(2).flag(0).str("x")); }},
};

TEST_F(RecordIteratorTest, AFailedFetchEndsTheIterationAndNeverOffersTheOldRowsAgain) {
  for (const FailedFetchCase& c : kFailedFetches) {
    SCOPED_TRACE(c.what);
    mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(2, 1), 1, 2)));
    mainHost.queue("BulkFetch", c.answer());
    mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(1, 1, 7), 1, 1)));
    const size_t before = mainHost.received("BulkFetch").size();
    std::vector<std::string> seen;
    asModule([&] {
      Remote::restartRowCache();
      for (int i = 0; i < 4; ++i) seen.push_back(next());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"r0c0", "r1c0", "no row <null>", "r7c0"}));
    const auto fetches = mainHost.received("BulkFetch");
    ASSERT_EQ(fetches.size(), before + 3);
    // The fetch after the failure starts from an empty cache.
    EXPECT_EQ(fetches.back().bytes, fetchRequest(2000, 1, 0, 0));
  }
}

struct RewindCase {
  const char* what;
  Answer (*answer)();
  uint32_t result;
  int32_t status;
  bool fetchesAgain;  // the Next after the Rewind fetches the restarted input instead of going on
};

// A refusal is a complete reply, so its result 4 and status 6 both reach the caller. Without a
// complete reply the result is 23 and the status keeps the 41 it was called with.
const RewindCase kRewinds[] = {
    {"the host rewound", [] { return answerWith(Wire().ret().i32(0).i32(6)); }, 0, 6, true},
    {"the host refused", [] { return answerWith(Wire().ret().i32(4).i32(6)); }, 4, 6, false},
    {"the host could not be reached", [] { return dropReply(); }, 23, 41, false},
    {"the reply is cut", [] { return answerWith(Wire().ret().i32(0)); }, 23, 41, false},
};

TEST_F(RecordIteratorTest, RewindPassesTheStatusBothWaysAndOnSuccessEmptiesTheCache) {
  for (const RewindCase& c : kRewinds) {
    SCOPED_TRACE(c.what);
    mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(3, 1), 1, 3)));
    mainHost.queue("Rewind", c.answer());
    if (c.fetchesAgain) mainHost.queue("BulkFetch", answerWith(fetchReply(0, grid(3, 1, 10), 1, 3)));
    const size_t fetchesBefore = mainHost.received("BulkFetch").size();
    uint32_t result = 99;
    int32_t status = 41;
    std::string first;
    std::string afterRewind;
    asModule([&] {
      Remote::restartRowCache();
      first = next();
      result = iterator->Rewind(kHandle, &status);
      afterRewind = next();
    });
    EXPECT_EQ(mainHost.received("Rewind").back().bytes, Bytes(Wire().request("Rewind", kHandle).i32(41)));
    EXPECT_EQ(first, "r0c0");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(afterRewind, c.fetchesAgain ? "r10c0" : "r1c0");
    EXPECT_EQ(mainHost.received("BulkFetch").size(), fetchesBefore + (c.fetchesAgain ? 2 : 1));
  }
}

TEST_F(RecordIteratorTest, RestartingTheCacheMakesTheNextNextFetch) {
  mainHost.always("BulkFetch", answerWith(fetchReply(0, grid(3, 1), 1, 3)));
  std::vector<std::string> seen;
  asModule([&] {
    seen.push_back(next());
    seen.push_back(next());
    Remote::restartRowCache();
    seen.push_back(next());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"r0c0", "r1c0", "r0c0"}));
  EXPECT_EQ(mainHost.received("BulkFetch").size(), 2u);
}

// The module's arrays for BulkFetch: 16 entries, filled with recognisable contents.
struct FetchArrays {
  // At least as large as the capacities the tests pass. With a capacity of 12, entries 12 to 15
  // reveal a write past the end.
  static constexpr uint32_t kEntries = 16;
  const unsigned char* values[kEntries];
  uint32_t lengths[kEntries];
  uint32_t valuesPerRow = 9;
  uint32_t rows = 8;
  int32_t status = 41;
  // Length 1000 + i marks entry i as untouched, and no value in these tests is that long. The
  // counts 9 and 8 and the status 41 are likewise recognisable if left alone.
  FetchArrays() {
    for (uint32_t i = 0; i < kEntries; ++i) {
      values[i] = reinterpret_cast<const unsigned char*>("untouched");
      lengths[i] = 1000 + i;
    }
  }
  // The entries as texts; an untouched one reads "-".
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < kEntries; ++i) {
      // Judged by the length alone. A null pointer written without its length therefore still
      // reads "-", but the check below adds a note that makes the comparison fail.
      const bool untouched = lengths[i] == 1000 + i;
      out.push_back(untouched ? "-" : text(values[i], lengths[i]));
      if (values[i] == nullptr && lengths[i] != 0) out.back() += " (length not 0)";
    }
    return out;
  }
};

TEST_F(RecordIteratorTest, BulkFetchPointsTheArraysAtThreeRowsOfFourValuesRowByRow) {
  Values values = grid(3, 4);
  values[6] = std::nullopt;
  mainHost.queue("BulkFetch", answerWith(fetchReply(0, values, 4, 3, 3)));
  FetchArrays arrays;
  uint32_t result = 99;
  std::vector<std::string> texts;
  asModule([&] {
    result = iterator->BulkFetch(kHandle, 16, arrays.values, arrays.lengths, &arrays.valuesPerRow,
                                 &arrays.rows, &arrays.status);
    texts = arrays.texts();
  });
  EXPECT_EQ(mainHost.received("BulkFetch")[0].bytes, fetchRequest(16, 9, 8, 41));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(texts, (std::vector<std::string>{"r0c0", "r0c1", "r0c2", "r0c3", "r1c0", "r1c1", kNull, "r1c3",
                                             "r2c0", "r2c1", "r2c2", "r2c3", "-", "-", "-", "-"}));
  EXPECT_EQ(arrays.valuesPerRow, 4u);
  EXPECT_EQ(arrays.rows, 3u);
  EXPECT_EQ(arrays.status, 3);
}

// The rows written are the least of the rows claimed, the whole rows the arrays hold and the whole
// rows received.
struct OversizedCase {
  const char* what;
  uint32_t capacity;
  uint32_t valuesSent;
  uint32_t valuesPerRow;
  uint32_t rowsClaimed;
  uint32_t rowsWritten;
};

// Third case: 12 entries hold 12 / 5 = 2 whole rows and 15 values make 3, so 2 of the 3 claimed
// rows are written. The last case has width 0, where no such division is possible; the claimed 4
// rows stand because they need no entries.
constexpr OversizedCase kOversized[] = {
    {"more rows claimed than values sent", 16, 12, 4, 5, 3},
    {"more values sent than the arrays hold", 12, 20, 4, 5, 3},
    {"a row that does not fill a whole row of the arrays", 12, 15, 5, 3, 2},
    {"one row wider than the arrays", 12, 20, 20, 1, 0},
    {"rows of no values", 12, 0, 0, 4, 4},
};

TEST_F(RecordIteratorTest, BulkFetchCutsTheRowsToWhatBothTheArraysAndTheValuesReceivedHold) {
  for (const OversizedCase& c : kOversized) {
    SCOPED_TRACE(c.what);
    Values values = grid(c.valuesSent, 1);
    mainHost.queue("BulkFetch", answerWith(fetchReply(0, values, c.valuesPerRow, c.rowsClaimed)));
    FetchArrays arrays;
    uint32_t result = 99;
    std::vector<std::string> texts;
    asModule([&] {
      result = iterator->BulkFetch(kHandle, c.capacity, arrays.values, arrays.lengths, &arrays.valuesPerRow,
                                   &arrays.rows, &arrays.status);
      texts = arrays.texts();
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(arrays.valuesPerRow, c.valuesPerRow);
    EXPECT_EQ(arrays.rows, c.rowsWritten);
    const uint32_t filled = c.rowsWritten * c.valuesPerRow;
    for (uint32_t i = 0; i < FetchArrays::kEntries; ++i) {
      EXPECT_EQ(texts[i], i < filled ? *values[i] : "-") << "entry " << i;
    }
  }
}

TEST_F(RecordIteratorTest, ABulkFetchThatFailsWritesNothing) {
  for (const FailedFetchCase& c : kFailedFetches) {
    SCOPED_TRACE(c.what);
    mainHost.queue("BulkFetch", c.answer());
    FetchArrays arrays;
    uint32_t result = 99;
    std::vector<std::string> texts;
    asModule([&] {
      result = iterator->BulkFetch(kHandle, 16, arrays.values, arrays.lengths, &arrays.valuesPerRow,
                                   &arrays.rows, &arrays.status);
      texts = arrays.texts();
    });
    EXPECT_EQ(result, 23u);
    EXPECT_EQ(texts, std::vector<std::string>(FetchArrays::kEntries, "-"));
    EXPECT_EQ(arrays.valuesPerRow, 9u);
    EXPECT_EQ(arrays.rows, 8u);
    EXPECT_EQ(arrays.status, 41);
  }
}

}  // namespace
