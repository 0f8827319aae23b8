// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "wrapper/extension_wrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "protocol/message_catalogue.h"

namespace {

using vorn::ExtensionWrapper;
using vorn::test::LoadedModuleTest;

// Exercises ExtensionWrapper against real test modules, from refused loads through to calls that
// reach a component. callOperation turns an index into kOperations into a typed wrapper call, and
// Outputs holds presets that show whether that call wrote anything, so tests over the whole table
// are a loop around these two. Load tests start from an unloaded wrapper, while call tests use
// LoadedModuleTest, which loads and initialises the module first. Many call tests steer the module
// with text scripts sent as requests, so a script has to run before the call whose behaviour it
// sets.
constexpr uint32_t kSentinel = 0xDEADBEEFu;
constexpr int32_t kSentinelStatus = 77;

// Every output any operation could write, preset to recognisable values.
struct Outputs {
  // Fills the arrays, which have no initialisers of their own. The pointers aim at this object's
  // marker, so a copy of an Outputs would fail untouched().
  Outputs() {
    std::memset(buffer, '#', sizeof buffer);
    for (auto& value : values) value = &marker;
    for (auto& length : lengths) length = kSentinel;
  }
  // True only while each output still equals its preset. Pointers are compared by address with
  // this object's marker, so even a null written by the callee counts as a touch.
  bool untouched() const {
    for (char c : buffer) {
      if (c != '#') return false;
    }
    for (unsigned char* value : values) {
      if (value != &marker) return false;
    }
    for (uint32_t length : lengths) {
      if (length != kSentinel) return false;
    }
    // Here value is the member again; the loop variable of the same name hid it only inside the
    // loop above.
    return size == kSentinel && status == kSentinelStatus && component == &marker && value == &marker &&
           length == kSentinel && valuesPerRow == kSentinel && rows == kSentinel;
  }
  unsigned char marker = 0;
  char buffer[16];
  uint32_t size = kSentinel;
  int32_t status = kSentinelStatus;
  void* component = &marker;
  const unsigned char* value = &marker;
  uint32_t length = kSentinel;
  // Four entries here and in lengths match the count callOperation passes to the bulk fetch.
  // Change them together, or the module may write past the end.
  unsigned char* values[4];
  uint32_t lengths[4];
  uint32_t valuesPerRow = kSentinel;
  uint32_t rows = kSentinel;
};

// The module's operations in the order of its table, as the protocol's catalogue lists them.
const std::vector<std::string> kOperations = Remote::moduleOperationNames();
// Bounds the loops over callOperation, whose switch covers 0 to 20. A longer catalogue would reach
// the default branch and fail the test there.
const int kOperationCount = static_cast<int>(kOperations.size());

// Calls operation `op` (index into kOperations) on `component`, with `out` for every output.
uint32_t callOperation(ExtensionWrapper& sut, vorn::test::TestTables& tables, int op, void* component,
                       Outputs& out) {
  char* b = out.buffer;
  const uint32_t cap = sizeof out.buffer;
  // Case numbers are table positions, so an operation inserted in the middle shifts the cases
  // after it. Cases 0 to 3 do not use component.
  switch (op) {
    case 0:
      return sut.vorn_initialise(&tables.host, &out.status);
    case 1:
      return sut.vorn_getModuleInformation(b, cap, &out.size, &out.status);
    case 2:
      return sut.vorn_create_component(&tables.context, "", &out.component, &out.status);
    case 3:
      return sut.quorext_create_peer(&tables.context, 1, "", &out.component, &out.status);
    case 4:
      return sut.vorn_component_configure(component, &out.status);
    case 5:
      return sut.vorn_component_getDataModel(component, 1, b, cap, &out.size, &out.status);
    case 6:
      return sut.vorn_component_getExecutionRequirements(component, b, cap, &out.size, &out.status);
    case 7:
      return sut.vorn_component_beginExecution(component, &tables.iterator, &tables.progress, &out.status);
    case 8:
      return sut.vorn_component_endExecution(component, &out.status);
    case 9:
      return sut.vorn_component_cancelExecution(component, &out.status);
    case 10:
      return sut.vorn_component_beginInteraction(component, &tables.channel, &out.status);
    case 11:
      return sut.vorn_component_endInteraction(component, &out.status);
    case 12:
      return sut.vorn_component_request(component, "", 0, &out.status);
    case 13:
      return sut.vorn_component_getRequestReply(component, b, cap, &out.size, &out.status);
    case 14:
      return sut.vorn_component_nextRecord(component, &out.status);
    case 15:
      return sut.vorn_component_getRecordValue(component, 0, &out.value, &out.length, &out.status);
    case 16:
      return sut.vorn_component_bulkFetch(component, 4, out.values, out.lengths, &out.valuesPerRow, &out.rows,
                                          &out.status);
    case 17:
      return sut.vorn_component_getErrorDetail(component, b, cap, &out.size, &out.status);
    case 18:
      return sut.vorn_component_getSQLGeneration(component, b, cap, &out.size, &out.status);
    case 19:
      return sut.vorn_component_getCatalogueInformation(component, "q", b, cap, &out.size, &out.status);
    case 20:
      // Destruction has the highest index, so an ascending loop is finished with the component
      // before it gets here.
      return sut.vorn_destroy_component(component, &out.status);
    default:
      // ADD_FAILURE records the failure but does not return, so a value is still needed. The 0
      // equals VORN_RESULT_OK; it is the recorded failure that fails the test.
      ADD_FAILURE() << "no operation " << op;
      return 0;
  }
}

// Leaves sut unloaded so that each test picks its own module. Members are destroyed in reverse
// order, so tables outlives the wrapper.
class ExtensionWrapperLoadTest : public ::testing::Test {
 protected:
  vorn::test::TestTables tables;
  ExtensionWrapper sut;
};

TEST_F(ExtensionWrapperLoadTest, EveryRefusedLibraryLeavesTheWrapperUnloadedAndAbleToLoadLater) {
  // Must stay alive as long as kCases, which keeps only the pointer from c_str().
  const std::string absent = std::string(VORN_TEST_MODULE_PATH) + ".absent";
  struct Case {
    const char* what;
    const char* path;
    const char* entry;
  };
  const Case kCases[] = {
      {"missing file", absent.c_str(), nullptr},
      {"empty path", "", nullptr},
      {"no path", nullptr, nullptr},
      {"default entry symbol missing", VORN_TEST_MODULE_MISSING_ENTRY_PATH, nullptr},
      {"named entry symbol missing", VORN_TEST_MODULE_PATH, "no_such_entry"},
      {"entry returns no table", VORN_TEST_MODULE_NULL_TABLE_PATH, ""},
      {"abiVersion 2", VORN_TEST_MODULE_ABI_VERSION_PATH, nullptr},
      {"structSize too small", VORN_TEST_MODULE_SMALL_STRUCT_PATH, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh wrapper per case keeps one refusal from influencing the next.
    ExtensionWrapper wrapper;
    EXPECT_FALSE(wrapper.load(c.path, c.entry, nullptr));
    EXPECT_FALSE(wrapper.isLoaded());
    EXPECT_FALSE(wrapper.supportsInteraction());
    EXPECT_FALSE(wrapper.lastError().empty());
    // Calling an operation after the refusal checks that no table from the rejected library is
    // left in use.
    Outputs out;
    EXPECT_EQ(wrapper.vorn_getModuleInformation(out.buffer, sizeof out.buffer, &out.size, &out.status),
              VORN_RESULT_NOT_PROVIDED);
    EXPECT_TRUE(out.untouched());
    // The same wrapper must accept a good module now: a refused load does not count as the first
    // load, and the success clears the earlier error text.
    EXPECT_TRUE(wrapper.load(VORN_TEST_MODULE_PATH, nullptr, nullptr)) << wrapper.lastError();
    EXPECT_TRUE(wrapper.lastError().empty());
  }
}

TEST_F(ExtensionWrapperLoadTest, MissingFileErrorCarriesTheLoadersText) {
  const std::string absent = std::string(VORN_TEST_MODULE_PATH) + ".absent";
  EXPECT_FALSE(sut.load(absent.c_str(), nullptr, nullptr));
  // Only the path is searched for, so the rest of the message may vary between platforms.
  EXPECT_NE(sut.lastError().find(absent), std::string::npos) << sut.lastError();
}

TEST_F(ExtensionWrapperLoadTest, InteractionFlagComesFromTheLoadedTable) {
  struct Case {
    const char* path;
    const char* entry;
    bool supportsInteraction;
  };
  // The library without the default entry symbol, refused in the test above, loads here because
  // its entry is named explicitly.
  const Case kCases[] = {
      {VORN_TEST_MODULE_PATH, nullptr, true},
      {VORN_TEST_MODULE_PATH, "vorn_test_entry_no_interaction", false},
      {VORN_TEST_MODULE_PARTIAL_PATH, nullptr, true},
      {VORN_TEST_MODULE_MISSING_ENTRY_PATH, "vorn_module_entry_elsewhere", false},
      // A table longer than this program knows (built against a later header) is not smaller: it loads.
      {VORN_TEST_MODULE_LARGE_STRUCT_PATH, nullptr, true},
  };
  for (const Case& c : kCases) {
    // The null check is needed because appending a null char pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(c.path) + " " + (c.entry ? c.entry : "(default)"));
    ExtensionWrapper wrapper;
    ASSERT_TRUE(wrapper.load(c.path, c.entry, nullptr)) << wrapper.lastError();
    EXPECT_EQ(wrapper.supportsInteraction(), c.supportsInteraction);
  }
}

TEST_F(ExtensionWrapperLoadTest, SecondLoadIsRefusedAndKeepsTheFirstModule) {
  ASSERT_TRUE(sut.load(VORN_TEST_MODULE_PARTIAL_PATH, nullptr, nullptr));
  EXPECT_FALSE(sut.load(VORN_TEST_MODULE_PATH, nullptr, nullptr));
  char buffer[16];
  uint32_t size = 0;
  int32_t status = 0;
  // The answer "partial" can only come from the first module, which shows that the refused second
  // load did not replace its table.
  ASSERT_EQ(sut.vorn_getModuleInformation(buffer, sizeof buffer, &size, &status), VORN_RESULT_OK);
  EXPECT_EQ(std::string(buffer, size), "partial");
}

TEST_F(ExtensionWrapperLoadTest, EveryOperationBeforeLoadAnswersNotProvidedAndTouchesNothing) {
  for (int op = 0; op < kOperationCount; ++op) {
    SCOPED_TRACE(kOperations[op]);
    Outputs out;
    // The marker's address stands in as a non-null component, so the answer cannot be put down to
    // a null handle.
    EXPECT_EQ(callOperation(sut, tables, op, &out.marker, out), VORN_RESULT_NOT_PROVIDED);
    EXPECT_TRUE(out.untouched());
  }
}

TEST_F(ExtensionWrapperLoadTest, OperationsTheModuleLeftNullAnswerNotProvidedAndTouchNothing) {
  ASSERT_TRUE(sut.load(VORN_TEST_MODULE_PARTIAL_PATH, nullptr, nullptr)) << sut.lastError();
  // The partial module provides only the first two operations.
  for (int op = 2; op < kOperationCount; ++op) {
    SCOPED_TRACE(kOperations[op]);
    Outputs out;
    EXPECT_EQ(callOperation(sut, tables, op, &out.marker, out), VORN_RESULT_NOT_PROVIDED);
    EXPECT_TRUE(out.untouched());
  }
  Outputs out;
  // Operation 0 takes no component, so null is fine here. Its success shows that NOT_PROVIDED is
  // decided per slot and not for the whole module.
  EXPECT_EQ(callOperation(sut, tables, 0, nullptr, out), VORN_RESULT_OK);
}

using ExtensionWrapperCallTest = LoadedModuleTest;

TEST_F(ExtensionWrapperCallTest, EachOperationReachesItsOwnSlotAndPassesResultAndStatusThrough) {
  void* component = create();
  std::string script;
  // Each operation gets its own pair of numbers, so two swapped slots would show up. Operation 12,
  // for example, is given result 4000000012 and status -1012. The largest result, 4000000020,
  // still fits in uint32_t.
  for (int op = 0; op < kOperationCount; ++op) {
    script += "set result " + std::string(kOperations[op]) + " " + std::to_string(4000000000u + op) + "\n";
    script += "set status " + std::string(kOperations[op]) + " " + std::to_string(-1000 - op) + "\n";
  }
  int32_t status = 0;
  // The request itself already answers with its overridden result.
  EXPECT_EQ(
      sut.vorn_component_request(component, script.c_str(), static_cast<uint32_t>(script.size()), &status),
      4000000012u);
  // Ascending order matters, as the last operation is the destruction of this component. The
  // overrides must also survive the empty request sent by operation 12, since later operations are
  // still checked against them.
  for (int op = 0; op < kOperationCount; ++op) {
    SCOPED_TRACE(kOperations[op]);
    Outputs out;
    EXPECT_EQ(callOperation(sut, tables, op, component, out), 4000000000u + op);
    EXPECT_EQ(out.status, -1000 - op);
  }
}

TEST_F(ExtensionWrapperCallTest, StatusComesBackAsTheModuleLeftIt) {
  void* component = create();
  // An arbitrary non-zero preset: a wrapper that reset status before or after the call would lose
  // it.
  int32_t status = 12345;
  EXPECT_EQ(sut.vorn_component_configure(component, &status), VORN_RESULT_OK);
  EXPECT_EQ(status, 12345);
}

TEST_F(ExtensionWrapperCallTest, TablesAndTextsReachTheModule) {
  void* component = create();
  // Host and context are already known from SetUp and create(). The dashes stand for tables that
  // are handed over only by the begin calls below.
  EXPECT_EQ(run(component, "tables"),
            "tables host=7 context=3 iterator=- progress=- channel=- reserved=null");
  int32_t status = 0;
  ASSERT_EQ(sut.vorn_component_beginExecution(component, &tables.iterator, &tables.progress, &status), 0u);
  ASSERT_EQ(sut.vorn_component_beginInteraction(component, &tables.channel, &status), 0u);
  EXPECT_EQ(run(component, "tables"),
            "tables host=7 context=3 iterator=5 progress=6 channel=8 reserved=null");

  void* peer = nullptr;
  ASSERT_EQ(sut.quorext_create_peer(&tables.context, -12, "info", &peer, &status), 0u);
  EXPECT_NE(peer, component);
  // No request is sent to the peer first: the creation text "info" ran as its script, and the
  // reply is already waiting.
  EXPECT_EQ(reply(peer), "info peer=1 value=-12 text=info");
}

TEST_F(ExtensionWrapperCallTest, RequestPassesItsLengthWhichBoundsTheText) {
  void* component = create();
  int32_t status = 0;
  // The text is longer than the length given, so only "echo" may be seen, and the reply reports 4.
  ASSERT_EQ(sut.vorn_component_request(component, "echo and more", 4, &status), VORN_RESULT_OK);
  EXPECT_EQ(reply(component), "echo length=4");
}

TEST_F(ExtensionWrapperCallTest, BufferOperationsFillAtMostTheCapacityAndAlwaysReportTheSize) {
  void* component = create();
  // Leaves "echo length=4" as the current reply, which the request reply case below expects.
  run(component, "echo");
  using Call = uint32_t (*)(ExtensionWrapper&, void*, char*, uint32_t, uint32_t*, int32_t*);
  struct Case {
    const char* what;
    Call call;
    const char* text;
  };
  const Case kCases[] = {
      {"module information",
       [](ExtensionWrapper& w, void*, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_getModuleInformation(b, c, s, st);
       },
       "<module name=\"vorn_test_module\" abi=\"1\"/>"},
      {"data model",
       [](ExtensionWrapper& w, void* o, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_component_getDataModel(o, -5, b, c, s, st);
       },
       "<dataModel index=\"-5\"/>"},
      {"execution requirements",
       [](ExtensionWrapper& w, void* o, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_component_getExecutionRequirements(o, b, c, s, st);
       },
       "<requirements threads=\"1\"/>"},
      {"request reply",
       [](ExtensionWrapper& w, void* o, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_component_getRequestReply(o, b, c, s, st);
       },
       "echo length=4"},
      {"error detail",
       [](ExtensionWrapper& w, void* o, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_component_getErrorDetail(o, b, c, s, st);
       },
       "no error"},
      {"SQL generation",
       [](ExtensionWrapper& w, void* o, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_component_getSQLGeneration(o, b, c, s, st);
       },
       "SELECT 1"},
      {"catalogue information",
       [](ExtensionWrapper& w, void* o, char* b, uint32_t c, uint32_t* s, int32_t* st) {
         return w.vorn_component_getCatalogueInformation(o, "abc", b, c, s, st);
       },
       "<catalogue query=\"abc\"/>"},
  };
  // Each text is tried with an exact fit, one byte short, and no buffer. For "no error" that means
  // capacities 8, 7 and 0, with a size of 8 reported each time.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto needed = static_cast<uint32_t>(std::strlen(c.text));
    int32_t status = 0;
    uint32_t size = 0;
    // Has exactly the needed bytes, so success shows that the capacity need not include a
    // terminator.
    std::string exact(needed, '#');
    EXPECT_EQ(c.call(sut, component, exact.data(), needed, &size, &status), VORN_RESULT_OK);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(exact, c.text);

    std::string small(needed - 1, '#');
    // Reset so that the size left by the previous call cannot satisfy the check.
    size = 0;
    EXPECT_EQ(c.call(sut, component, small.data(), needed - 1, &size, &status), 4u);
    EXPECT_EQ(size, needed);
    // A text that does not fit is not copied in part; the buffer keeps its filler.
    EXPECT_EQ(small, std::string(needed - 1, '#'));

    size = 0;
    // A null buffer with capacity 0 is the size query that LoadedModuleTest::reply depends on.
    EXPECT_EQ(c.call(sut, component, nullptr, 0, &size, &status), 4u);
    EXPECT_EQ(size, needed);
  }
}

TEST_F(ExtensionWrapperCallTest, FailingResultStillReportsTheSizeTheModuleWrote) {
  void* component = create();
  // The 40 bytes fit into the buffer of 64, so the result 5 comes from the script and not from a
  // lack of room.
  run(component, "set result getModuleInformation 5\nset fill getModuleInformation 40");
  char buffer[64];
  uint32_t size = 0;
  int32_t status = 0;
  EXPECT_EQ(sut.vorn_getModuleInformation(buffer, sizeof buffer, &size, &status), 5u);
  EXPECT_EQ(size, 40u);
}

TEST_F(ExtensionWrapperCallTest, RecordsAreServedRowByRowWithNulls) {
  void* component = create();
  // Values are numbered from 0 along the rows, so null 4 with two columns is row 2, column 0.
  ASSERT_EQ(run(component, "rows 3 cols 2 null 4"), "ok");
  int32_t status = 0;
  std::string seen;
  // The first call moves onto row 0, so it has to come before any value is read.
  while (sut.vorn_component_nextRecord(component, &status) == VORN_RESULT_OK) {
    for (uint32_t column = 0; column < 2; ++column) {
      const unsigned char* value = nullptr;
      // Preset to 99 so that the 0 expected for a null value must have been written by the call.
      uint32_t length = 99;
      EXPECT_EQ(sut.vorn_component_getRecordValue(component, column, &value, &length, &status), 0u);
      seen +=
          value == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(value), length);
      seen += length == 0 && value == nullptr ? "/0 " : " ";
    }
  }
  EXPECT_EQ(seen, "r0c0 r0c1 r1c0 r1c1 null/0 r2c1 ");
  // The loop stops on any result other than OK; this confirms that the end of the rows was the
  // cause and that asking again gives the same answer.
  EXPECT_EQ(sut.vorn_component_nextRecord(component, &status), VORN_RESULT_NO_ROW);
}

TEST_F(ExtensionWrapperCallTest, BulkFetchHandsOverMallocBlocksRowByRow) {
  void* component = create();
  ASSERT_EQ(run(component, "rows 3 cols 2 null 1"), "ok");
  // Zeroed so that the unused fifth entry is null and can go through free() with the others.
  unsigned char* values[5] = {};
  uint32_t lengths[5] = {};
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
  int32_t status = 0;
  ASSERT_EQ(sut.vorn_component_bulkFetch(component, 5, values, lengths, &valuesPerRow, &rows, &status), 0u);
  ASSERT_EQ(valuesPerRow, 2u);
  ASSERT_EQ(rows, 2u);  // two whole rows fit into five entries
  EXPECT_EQ(std::string(reinterpret_cast<char*>(values[0]), lengths[0]), "r0c0");
  EXPECT_EQ(values[1], nullptr);
  // Entries are laid out flat, at row * valuesPerRow + column: row 1, column 1 is 1 * 2 + 1 = 3.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(values[3]), lengths[3]), "r1c1");
  EXPECT_EQ(values[4], nullptr);
  for (unsigned char* value : values) {
    std::free(value);  // the blocks are the caller's now
  }
  // Continues after the two rows already fetched, leaving only row 2.
  ASSERT_EQ(sut.vorn_component_bulkFetch(component, 5, values, lengths, &valuesPerRow, &rows, &status), 0u);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(values[0]), lengths[0]), "r2c0");
  // Free only the two entries of this single row. Entries 2 and 3 belonged to the first fetch and
  // were released above, so looping over the whole array again could free them twice.
  std::free(values[0]);
  std::free(values[1]);
}

TEST_F(ExtensionWrapperCallTest, OverreportingModeClaimsMoreValuesThanTheCountButWritesOnlyThoseThatFit) {
  void* component = create();
  ASSERT_EQ(run(component, "rows 1 cols 2 overreport 3"), "ok");
  // The third entry lies beyond the count of 2 passed below. It holds the array's own address as a
  // guard, which must never be passed to free().
  unsigned char* values[3] = {nullptr, nullptr, reinterpret_cast<unsigned char*>(&values)};
  uint32_t lengths[3] = {};
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
  int32_t status = 0;
  ASSERT_EQ(sut.vorn_component_bulkFetch(component, 2, values, lengths, &valuesPerRow, &rows, &status), 0u);
  // The claim of 8 exceeds the count of 2, so a caller must bound its walk by the count it passed
  // and not by this product.
  EXPECT_EQ(valuesPerRow * rows, 8u);
  EXPECT_EQ(values[2], reinterpret_cast<unsigned char*>(&values));
  std::free(values[0]);
  std::free(values[1]);
}

TEST_F(ExtensionWrapperCallTest, DestroyedComponentHandleIsAnsweredWithoutTouchingIt) {
  void* component = create();
  int32_t status = 0;
  ASSERT_EQ(sut.vorn_destroy_component(component, &status), VORN_RESULT_OK);
  // The handle now dangles, yet both a further operation and a second destroy are answered with
  // result 7.
  EXPECT_EQ(sut.vorn_component_configure(component, &status), 7u);
  EXPECT_EQ(sut.vorn_destroy_component(component, &status), 7u);
}

}  // namespace
