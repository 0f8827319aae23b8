// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-run's pipeline: the input read ahead on a thread of its own, the output written behind on
// another, and the CSV reader filling the storage of rows it served before. Whatever runs beside
// the module, every row arrives once, in order, with its own values, and failures come out where
// the caller can see them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/watchdog.h"
#include "vorn-run/csv_source.h"
#include "vorn-run/read_ahead_source.h"
#include "vorn-run/run_error.h"
#include "vorn-run/write_behind_sink.h"

namespace {

using ::testing::HasSubstr;
using vorn::Value;
using Rows = std::vector<std::vector<Value>>;

// Row r of `columns` values whose lengths and nulls change from row to row.
std::vector<Value> varied(uint32_t r, uint32_t columns) {
  std::vector<Value> row;
  for (uint32_t c = 0; c < columns; ++c) {
    if ((r + c) % 7 == 3) {
      row.emplace_back();
    } else if ((r + c) % 5 == 1) {
      row.emplace_back("");
    } else {
      row.emplace_back("v" + std::to_string(r) + "." + std::to_string(c) +
                       std::string((r * 13 + c) % 40, 'x'));
    }
  }
  return row;
}

Rows variedRows(uint32_t rows, uint32_t columns) {
  Rows table;
  for (uint32_t r = 0; r < rows; ++r) table.push_back(varied(r, columns));
  return table;
}

// Serves a table, throws a RunError in place of row `failAt`, and rewinds only when `canRewind`.
class ScriptedSource : public vorn::RecordSource {
 public:
  ScriptedSource(Rows rows, size_t failAt, bool canRewind)
      : rows_(std::move(rows)), failAt_(failAt), canRewind_(canRewind) {}
  uint32_t columns() const override { return rows_.empty() ? 1 : static_cast<uint32_t>(rows_[0].size()); }
  bool next(std::vector<Value>& row) override {
    if (position_ == failAt_)
      throw vorn::RunError(vorn::ExitCode::kInputOutput, "row " + std::to_string(failAt_));
    if (position_ >= rows_.size()) return false;
    row = rows_[position_++];
    return true;
  }
  bool rewind() override {
    if (!canRewind_) return false;
    position_ = 0;
    return true;
  }

 private:
  Rows rows_;
  size_t failAt_;
  bool canRewind_;
  size_t position_ = 0;
};

// Reads `count` rows (all of them when 0) into one reused row, as a record source's fetch does.
Rows take(vorn::RecordSource& source, size_t count = 0) {
  Rows rows;
  std::vector<Value> row;
  while ((count == 0 || rows.size() < count) && source.next(row)) rows.push_back(row);
  return rows;
}

TEST(ReadAheadSourceTest, ServesEveryRowOnceInOrderAcrossBlocks) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  // Rows of 3 values: 5461 rows a block, so a few blocks and a part of one.
  for (const uint32_t count : {0u, 1u, 5461u, 5462u, 20000u}) {
    SCOPED_TRACE(count);
    const Rows table = variedRows(count, 3);
    ScriptedSource source(table, SIZE_MAX, true);
    vorn::ReadAheadSource sut(source);
    EXPECT_EQ(sut.columns(), count == 0 ? 1u : 3u);
    EXPECT_EQ(take(sut), table);
    std::vector<Value> row;
    EXPECT_FALSE(sut.next(row)) << "the end stays the end";
  }
}

TEST(ReadAheadSourceTest, ASourcesFailureComesOutAfterTheRowsBeforeIt) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  const Rows table = variedRows(12000, 2);
  ScriptedSource source(table, 9000, true);
  vorn::ReadAheadSource sut(source);
  Rows rows;
  std::vector<Value> row;
  try {
    while (sut.next(row)) rows.push_back(row);
    ADD_FAILURE() << "no failure came out";
  } catch (const vorn::RunError& e) {
    EXPECT_THAT(e.what(), HasSubstr("row 9000"));
  }
  EXPECT_EQ(rows, Rows(table.begin(), table.begin() + 9000));
}

TEST(ReadAheadSourceTest, RewindStartsOverOrWhereItCannotLosesNoRow) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  const Rows table = variedRows(30000, 2);
  {
    ScriptedSource source(table, SIZE_MAX, true);
    vorn::ReadAheadSource sut(source);
    EXPECT_EQ(take(sut, 100), Rows(table.begin(), table.begin() + 100));
    ASSERT_TRUE(sut.rewind());
    EXPECT_EQ(take(sut), table) << "from the first row, with the rows read ahead dropped";
    ASSERT_TRUE(sut.rewind());
    EXPECT_EQ(take(sut, 10), Rows(table.begin(), table.begin() + 10));
  }
  ScriptedSource source(table, SIZE_MAX, false);
  vorn::ReadAheadSource sut(source);
  Rows rows = take(sut, 100);
  EXPECT_FALSE(sut.rewind());
  const Rows rest = take(sut);
  rows.insert(rows.end(), rest.begin(), rest.end());
  EXPECT_EQ(rows, table) << "the rows read ahead still come, and so does the rest";
}

// Records the calls it gets; fails its flush() from the `failAt`-th on.
class RecordingSink : public vorn::RowSink {
 public:
  explicit RecordingSink(int failAt = -1) : failAt_(failAt) {}
  void begin(const std::vector<std::string>& columns) override {
    calls.push_back("begin " + std::to_string(columns.size()));
  }
  void write(const Value* values, size_t n) override { rows.emplace_back(values, values + n); }
  void flush() override {
    if (failAt_ >= 0 && ++flushes_ > failAt_) throw vorn::RunError(vorn::ExitCode::kInputOutput, "disk full");
    calls.push_back("flush " + std::to_string(rows.size()));
  }
  std::vector<std::string> calls;
  Rows rows;

 private:
  int failAt_;
  int flushes_ = 0;
};

TEST(WriteBehindSinkTest, EveryRowReachesTheSinkInOrderAfterItsBegin) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  const Rows table = variedRows(3000, 4);
  RecordingSink sink;
  {
    vorn::WriteBehindSink sut(sink);
    sut.begin({"a", "b", "c", "d"});
    // Blocks of varied sizes, the pump's values given from one reused block of its own.
    std::vector<Value> block;
    size_t r = 0;
    for (size_t size = 1; r < table.size(); size = size * 2 % 997 + 1) {
      block.clear();
      for (size_t i = 0; i < size && r + i < table.size(); ++i)
        block.insert(block.end(), table[r + i].begin(), table[r + i].end());
      for (size_t i = 0; i * 4 < block.size(); ++i) sut.write(block.data() + i * 4, 4);
      r += block.size() / 4;
      sut.flush();
    }
    sut.drain();
    EXPECT_EQ(sink.rows, table);
    ASSERT_FALSE(sink.calls.empty());
    EXPECT_EQ(sink.calls.front(), "begin 4");
    EXPECT_EQ(sink.calls.back(), "flush 3000");
  }
}

TEST(WriteBehindSinkTest, RowsNotYetDrainedAreWrittenWhenTheSinkGoes) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  const Rows table = variedRows(10, 2);
  RecordingSink sink;
  {
    vorn::WriteBehindSink sut(sink);
    sut.begin({"a", "b"});
    for (const std::vector<Value>& row : table) sut.write(row.data(), row.size());
  }
  EXPECT_EQ(sink.rows, table);
}

TEST(WriteBehindSinkTest, ASinksFailureComesOutOfALaterCall) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  RecordingSink sink(1);
  vorn::WriteBehindSink sut(sink);
  sut.begin({"a"});
  const Value value("x");
  bool failed = false;
  try {
    for (int block = 0; block < 1000 && !failed; ++block) {
      sut.write(&value, 1);
      sut.flush();
    }
  } catch (const vorn::RunError& e) {
    failed = true;
    EXPECT_THAT(e.what(), HasSubstr("disk full"));
  }
  EXPECT_TRUE(failed) << "the second flush of the sink failed";
  EXPECT_THROW(sut.drain(), vorn::RunError) << "and stays failed";
}

// The reader fills the storage of rows it served before: over one chunk of input (64 KiB), every
// field reads as written, whatever the field before it at that place held.
TEST(CsvReuseTest, RecordsParsedIntoRowsServedBeforeHoldOnlyTheirOwnValues) {
  const vorn::test::Watchdog watchdog(std::chrono::seconds(120));
  std::string text = "a,b,c\n";
  Rows expected;
  for (uint32_t r = 0; r < 20000; ++r) {
    std::vector<Value> row = varied(r, 3);
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += ',';
      if (row[c]) text += row[c]->empty() ? "\"\"" : *row[c];
    }
    text += '\n';
    expected.push_back(row);
  }
  auto source = vorn::CsvSource::fromText(text);
  EXPECT_EQ(take(*source), expected);
}

}  // namespace
