// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "example_fixture.h"

namespace vorn::test {

// A test that loops over cases calls this itself at the end of each pass. Clearing the session
// lets resetHost() succeed afterwards and turns the later call by the test framework into a no-op.
void ExampleTest::TearDown() {
  if (!session_) return;
  EXPECT_EQ(session_->destroyComponent().result, 0u);
  EXPECT_EQ(session_->terminate(), 0) << "the remote did not end cleanly";
  session_.reset();
}

void ExampleTest::start(const std::string& path) {
  vorn::SessionOptions options;
  options.remotePath = VORN_REMOTE_PATH;
  options.callDeadline = std::chrono::seconds(30);
  // The session works on *host_ by reference, so the host must outlive it; host_ is declared
  // before session_ and is therefore destroyed after it.
  session_ = vorn::HostSession::start(*host_, options);
  ASSERT_EQ(session_->defineTargetLibrary(path).result, 0u) << path;
  ASSERT_EQ(session_->initialise(kHostHandle).result, 0u);
  ASSERT_EQ(session_->createComponent(kContextHandle, "").result, 0u);
}

void ExampleTest::resetHost() {
  ASSERT_FALSE(session_) << "the session still uses the host";
  host_ = std::make_unique<ExampleHost>();
}

CsvTable ExampleTest::sample(const std::string& file) {
  return CsvTable::load(std::string(VORN_EXAMPLES_DATA_DIR) + "/" + file);
}

CsvTable ExampleTest::expected(const std::string& file) {
  return CsvTable::load(std::string(VORN_EXAMPLES_EXPECTED_DIR) + "/" + file);
}

void ExampleTest::useSampleInput(const std::string& file) {
  const CsvTable table = sample(file);
  host_->setInput(table.columns(), table.rows());
}

std::string ExampleTest::outputModel() {
  const vorn::BufferResult model = session_->getDataModel(0, 64 * 1024);
  EXPECT_EQ(model.result, 0u);
  return model.bytes;
}

// Nothing here rewinds the host's input, so a second run goes on with whatever rows the first one
// left.
Rows ExampleTest::runToEnd(uint32_t width, uint32_t count) {
  const vorn::CallResult begun = session_->beginExecution(kIteratorHandle, kProgressHandle);
  EXPECT_EQ(begun.result, 0u) << errorDetail();
  Rows rows = fetchAll(width, count);
  EXPECT_EQ(session_->endExecution().result, 0u);
  return rows;
}

Rows ExampleTest::fetchAll(uint32_t width, uint32_t count) {
  Rows rows;
  for (;;) {
    // The count is in values, not rows: 2000 values at width 3 hold at most 666 rows.
    const vorn::BulkFetchResult block = session_->bulkFetch(count);
    EXPECT_EQ(block.result, 0u) << errorDetail();
    EXPECT_EQ(block.valuesPerRow, width);
    EXPECT_LE(static_cast<uint64_t>(block.rows) * width, count);
    // The expectations above record a failure but do not leave the loop, so a failed call or a
    // wrong width has to end it here. A block without rows is the normal end.
    if (block.result != 0 || block.rows == 0 || block.valuesPerRow != width) break;
    EXPECT_EQ(block.values.size(), static_cast<size_t>(block.rows) * width);
    // The bound admits whole rows only: 7 values at width 3 give rows at 0 and 3, and the odd
    // value is left out.
    for (size_t at = 0; at + width <= block.values.size(); at += width) {
      rows.emplace_back(block.values.begin() + static_cast<std::ptrdiff_t>(at),
                        block.values.begin() + static_cast<std::ptrdiff_t>(at + width));
    }
  }
  return rows;
}

}  // namespace vorn::test
