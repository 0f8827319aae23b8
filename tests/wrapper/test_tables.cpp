// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "test_tables.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "wrapper/vorn_xml_factory.h"
#include "wrapper/vorn_xml_wrapper.h"

namespace vorn::test {
namespace {

// Records the calls made through the five service tables in one process-wide journal and computes
// their answers. Each entry passes its incoming arguments to note() before it writes any output,
// so a line shows the status the caller sent, not the one it gets back. The mutex guards the
// journal and the row counter together, and resetJournal() clears both between tests. Readers get
// a copy of the journal or wait on the condition variable for a line to appear.
std::mutex gMutex;
std::condition_variable gChanged;
std::vector<std::string> gJournal;
int gRowsServed = 0;

// Takes gMutex itself, so no caller may already hold it. The inner block releases the lock before
// notifying, so that a woken waiter can take it at once.
void note(std::string line) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gJournal.push_back(std::move(line));
  }
  gChanged.notify_all();
}

std::string sizeText(const uint32_t* size) { return size == nullptr ? " size=null" : ""; }

// Reports the full length but copies only what fits, without a terminator: "GetParameters-answer"
// with capacity 3 gives "Get" and size 20. The caller's buffer must hold capacity bytes.
uint32_t answer(const std::string& text, char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  const auto length = static_cast<uint32_t>(text.size());
  if (size != nullptr) {
    *size = length;
  }
  std::memcpy(buffer, text.data(), std::min(length, capacity));
  *status += 100;
  return 0;
}

// The name is a template argument because a table slot is a plain function pointer that cannot
// carry data; each name yields its own function.
template <const char* kName>
uint32_t bufferService(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  note(std::string(kName) + " handle=" + std::to_string(handle) + " capacity=" + std::to_string(capacity) +
       " status=" + std::to_string(*status) + sizeText(size));
  return answer(std::string(kName) + "-answer", buffer, capacity, size, status);
}

// The key ends up in both the journal and the answer, so it must be a zero-terminated string.
template <const char* kName>
uint32_t keyedService(int32_t handle, const char* key, char* buffer, uint32_t capacity, uint32_t* size,
                      int32_t* status) {
  note(std::string(kName) + " handle=" + std::to_string(handle) + " text=" + key +
       " capacity=" + std::to_string(capacity) + " status=" + std::to_string(*status) + sizeText(size));
  return answer(std::string(kName) + ":" + key, buffer, capacity, size, status);
}

// Data is taken by its length, not up to a terminator, so zero bytes inside a message reach the
// journal.
template <const char* kName>
uint32_t message(int32_t handle, const char* data, uint32_t length, int32_t* status) {
  note(std::string(kName) + " handle=" + std::to_string(handle) + " length=" + std::to_string(length) +
       " data=" + std::string(data, length) + " status=" + std::to_string(*status));
  *status += 100;
  return 0;
}

template <bool kParse>
uint32_t makeXml(int32_t handle, const char* text, VornXML* out) {
  note(std::string(kParse ? "LoadXMLFromContents" : "CreateNewXML") + " handle=" + std::to_string(handle) +
       " text=" + text);
  // The factory turns this pointer into the handle given to the caller, and nothing here deletes
  // it. The outcome of parsing is not returned: bad text still gives result 0 and a handle, whose
  // document is invalid.
  auto* xml = new VornXMLWrapper;
  if (kParse) {
    xml->loadFromContents(text);
  } else {
    xml->createNew(text);
  }
  *out = VornXMLFactory::create(xml);
  return 0;
}

void trace(int32_t handle, const char* text) {
  note("Trace handle=" + std::to_string(handle) + " text=" + text);
}

uint32_t next(int32_t handle, int32_t* status) {
  note("Next handle=" + std::to_string(handle) + " status=" + std::to_string(*status));
  *status += 100;
  // Locked only after note() has returned, since the mutex is not recursive.
  std::lock_guard<std::mutex> lock(gMutex);
  // The counter is compared before it is raised: calls seeing 0 and 1 have a row, the one seeing 2
  // does not.
  return gRowsServed++ < kIteratorRows ? VORN_RESULT_OK : VORN_RESULT_NO_ROW;
}

// Column 1 is null; every other column c is "v<c>".
uint32_t getValue(int32_t handle, uint32_t column, const unsigned char** value, uint32_t* length) {
  static const char* const kValues[] = {"v0", nullptr, "v2", "v3"};
  note("GetValue handle=" + std::to_string(handle) + " column=" + std::to_string(column));
  // Columns from 4 upward are outside the array and answer null with length 0, as column 1 does.
  const char* text = column < 4 ? kValues[column] : nullptr;
  *value = reinterpret_cast<const unsigned char*>(text);
  *length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
  return 0;
}

// Leaves gRowsServed alone, so a rewind gives no further rows; only resetJournal() does.
uint32_t rewind(int32_t handle, int32_t* status) {
  note("Rewind handle=" + std::to_string(handle) + " status=" + std::to_string(*status));
  *status += 100;
  return 0;
}

// Answers one row of two values, "b0" and null, when they fit.
uint32_t bulkFetch(int32_t handle, uint32_t capacity, const unsigned char** values, uint32_t* lengths,
                   uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  note("BulkFetch handle=" + std::to_string(handle) + " capacity=" + std::to_string(capacity) +
       " valuesPerRow=" + std::to_string(*valuesPerRow) + " rows=" + std::to_string(*rows) +
       " status=" + std::to_string(*status));
  *status += 100;
  *valuesPerRow = 2;
  *rows = capacity >= 2 ? 1 : 0;
  // Capacity counts values, not rows. One row needs two, so capacity 1 gives no row and leaves
  // both arrays untouched.
  if (*rows == 1) {
    values[0] = reinterpret_cast<const unsigned char*>("b0");
    lengths[0] = 2;
    values[1] = nullptr;
    lengths[1] = 0;
  }
  return 0;
}

// Named arrays with static storage, because a string literal cannot be a template argument.
constexpr char kGetHostInformation[] = "GetHostInformation";
constexpr char kGetContextInformation[] = "GetContextInformation";
constexpr char kGetParameters[] = "GetParameters";
constexpr char kGetDataModel[] = "GetDataModel";
constexpr char kGetSQLGeneration[] = "GetSQLGeneration";
constexpr char kGetOutputDataModel[] = "GetOutputDataModel";
constexpr char kGetPassword[] = "GetPassword";
constexpr char kGetFilePath[] = "GetFilePath";
constexpr char kReport[] = "Report";
constexpr char kSend[] = "Send";

}  // namespace

// The initialisers are positional and must follow the field order of each table. Context slots set
// to nullptr have no function behind them.
TestTables::TestTables()
    : host{kHostHandle, bufferService<kGetHostInformation>, makeXml<false>, makeXml<true>, trace},
      context{kContextHandle,
              bufferService<kGetContextInformation>,
              bufferService<kGetParameters>,
              bufferService<kGetDataModel>,
              bufferService<kGetSQLGeneration>,
              keyedService<kGetPassword>,
              keyedService<kGetFilePath>,
              bufferService<kGetOutputDataModel>,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              nullptr},
      iterator{kIteratorHandle, next, getValue, rewind, bulkFetch},
      progress{kProgressHandle, message<kReport>},
      channel{kChannelHandle, message<kSend>} {}

void resetJournal() {
  std::lock_guard<std::mutex> lock(gMutex);
  gJournal.clear();
  gRowsServed = 0;
}

// Copies under the lock, so a test can sort or search the result while module threads go on
// writing.
std::vector<std::string> journal() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gJournal;
}

bool waitForJournal(const std::string& prefix, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(gMutex);
  // The condition is tested before the first wait, so a line written earlier is found at once, and
  // again after each wake-up.
  return gChanged.wait_for(lock, limit, [&] {
    return std::any_of(gJournal.begin(), gJournal.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  });
}

}  // namespace vorn::test
