// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ModuleRun driving the real VornRemote with real modules: the scriptable test module, its
// variants that the loader refuses, and (when built) the example modules.

#include "vorn/host/module_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform_expectations.h"
#include "support/test_platform.h"
#include "support/watchdog.h"
#include "transport/shm_test_objects.h"
#include "vorn/host/record_source.h"
#include "vorn/host/row_sink.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vorn::ModuleRun;
using vorn::ModuleRunError;
using vorn::ModuleRunOptions;
using vorn::Value;

using Rows = std::vector<std::vector<Value>>;

// A data model for the test module's output table of `columns` columns named a, b, c, ...
std::string outputModel(int columns) {
  std::string model = "set text getDataModel <DataModel>";
  for (int i = 0; i < columns; ++i)
    model += "<Column name=\"" + std::string(1, static_cast<char>('a' + i)) + "\"/>";
  return model + "</DataModel>";
}

bool objectsLeft(const std::string& base) { return !vorn::test::leftoverObjects(base).empty(); }

class ModuleRunTest : public ::testing::Test {
 protected:
  // Options for one run. For the test module the component text is a script, one command per line,
  // that decides how it behaves.
  ModuleRunOptions options(const std::string& component, const std::string& module = VORN_TEST_MODULE_PATH) {
    ModuleRunOptions run;
    run.module = module;
    run.component = component;
    // These names must match the width of input_, which has two values per row.
    run.inputColumns = {"id", "name"};
    run.session.remotePath = VORN_REMOTE_PATH;
    // Well under the 90 seconds of the watchdog, so a call that hangs can end through the
    // session's own deadline first.
    run.session.callDeadline = std::chrono::seconds(30);
    return run;
  }
  // The run's failure, or a test failure when it succeeds.
  static ModuleRunError failure(ModuleRun& run, vorn::RecordSource& input, vorn::RowSink& output) {
    // Only a ModuleRunError is caught. A SessionError passes through, which is why the crash test
    // has a try block of its own.
    try {
      run.run(input, output);
    } catch (const ModuleRunError& e) {
      return e;
    }
    ADD_FAILURE() << "the run succeeded";
    // Reached only after the failure has been recorded; the value merely lets the caller go on to
    // its own checks.
    return ModuleRunError(ModuleRunError::Kind::Failed, "no failure");
  }

  // The null in the second row lets the tests see that null input stays null on its way through a
  // module.
  vorn::TableSource input_{2, {{Value("1"), Value("ada")}, {Value("2"), std::nullopt}}};
  vorn::TableSink output_;
  vorn::test::Watchdog watchdog_{std::chrono::seconds(90)};
};

TEST_F(ModuleRunTest, DeliversTheOutputUnderTheModelsColumnsInBlocksOrRowByRow) {
  for (const char* entry : {"", "vorn_test_entry_row_by_row"}) {
    SCOPED_TRACE(entry);
    ModuleRunOptions run = options("rows 3 cols 2 null 1 null 4\n" + outputModel(2));
    run.entry = entry;
    run.valuesPerFetch = 2;
    std::vector<std::string> calls;
    vorn::ModuleRunCallbacks callbacks;
    callbacks.trace = [&](const std::string& line) { calls.push_back(line); };
    vorn::TableSink output;
    const vorn::ModuleRunSummary summary = ModuleRun(run, callbacks).run(input_, output);
    EXPECT_THAT(output.columns(), ElementsAre("a", "b"));
    EXPECT_EQ(
        output.rows(),
        (Rows{{Value("r0c0"), std::nullopt}, {Value("r1c0"), Value("r1c1")}, {std::nullopt, Value("r2c1")}}));
    EXPECT_EQ(summary.rows, 3u);
    EXPECT_EQ(summary.rowByRow, *entry != '\0');
    EXPECT_EQ(summary.information, "<module name=\"vorn_test_module\" abi=\"1\"/>");
    // The whole life, in order, ending in order.
    std::vector<std::string> order;
    for (const std::string& line : calls) {
      if (line.find(" -> ") == std::string::npos && line.find('(') == std::string::npos)
        order.push_back(line);
    }
    std::vector<std::string> expected = {
        "call: _define_target_library",       "call: vorn_initialise",
        "call: vorn_getModuleInformation",    "call: vorn_create_component",
        "call: vorn_component_configure",     "call: vorn_component_getDataModel",
        "call: vorn_component_beginExecution"};
    if (summary.rowByRow) {
      expected.push_back("call: vorn_component_nextRecord and vorn_component_getRecordValue, row by row");
    }
    for (const char* last :
         {"call: vorn_component_endExecution", "call: vorn_destroy_component", "call: TERMINATE"}) {
      expected.push_back(last);
    }
    EXPECT_EQ(order, expected);
  }
}

// The script sets no output model. A block states its own width, but in row-by-row delivery the
// row must be sized before the first record is asked for, so the run cannot go on.
TEST_F(ModuleRunTest, RowByRowNeedsAnOutputModelToKnowTheWidth) {
  ModuleRunOptions run = options("rows 1 cols 2");
  run.entry = "vorn_test_entry_row_by_row";
  ModuleRun sut(run);
  const ModuleRunError error = failure(sut, input_, output_);
  EXPECT_EQ(error.kind(), ModuleRunError::Kind::BrokeContract);
  EXPECT_THAT(error.what(), HasSubstr("row by row"));
}

TEST_F(ModuleRunTest, AnswersTheInputTheParametersAndTheDocumentsAndReportsProgress) {
  ModuleRunOptions run = options("status 0");
  run.parameters = {{"columns", "name"}, {"x", "<&>"}};
  run.hostName = "test-host";
  run.hostVersion = "9.9";
  run.requests = {"ReadAll 2",
                  "GetParameters 4096",
                  "GetDataModel 4096",
                  "GetHostInformation 4096",
                  "GetContextInformation 4096",
                  "GetPassword db 64",
                  "Report 3/7"};
  std::vector<std::string> replies;
  std::vector<std::string> progress;
  std::mutex mutex;
  vorn::ModuleRunCallbacks callbacks;
  callbacks.reply = [&](const std::string& reply) { replies.push_back(reply); };
  callbacks.progress = [&](const std::string& data) {
    const std::lock_guard<std::mutex> lock(mutex);
    progress.push_back(data);
  };
  ModuleRun(run, callbacks).run(input_, output_);
  ASSERT_EQ(replies.size(), run.requests.size());
  EXPECT_EQ(replies[0], "ReadAll values=1,ada;2,\\N rows=2 status=0");
  EXPECT_THAT(replies[1], HasSubstr("data=<Parameters><Parameter name=\"columns\">name</Parameter><Parameter "
                                    "name=\"x\">&lt;&amp;&gt;</Parameter></Parameters>"));
  EXPECT_THAT(replies[2],
              HasSubstr("data=<DataModel><Column name=\"id\" type=\"text\"/><Column name=\"name\" "
                        "type=\"text\"/></DataModel>"));
  EXPECT_THAT(replies[3], HasSubstr("data=<HostInformation name=\"test-host\" version=\"9.9\"/>"));
  EXPECT_THAT(replies[4], HasSubstr("data=<ContextInformation component=\"status 0\"/>"));
  // Without the application's services a password is not provided.
  EXPECT_THAT(replies[5], StartsWith("GetPassword result=24"));
  EXPECT_EQ(replies[6], "Report result=0 status=0");
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_THAT(progress, ElementsAre("3/7"));
}

TEST_F(ModuleRunTest, TheApplicationsServicesAnswerWhatTheRunDoesNot) {
  // Overrides the password service alone. A file path therefore falls to the base class, whose
  // answer is 24, the result for something not provided.
  struct Secrets : vorn::HostServices {
    vorn::ServiceAnswer password(int32_t, const std::string& name, int32_t status) override {
      // Result 0, the text, and the caller's status handed back unchanged.
      return {0, "secret-for-" + name, status};
    }
  } secrets;
  ModuleRunOptions run = options("");
  // The options hold a plain pointer, so secrets has to outlive the run.
  run.services = &secrets;
  run.requests = {"GetPassword db 64", "GetFilePath lookup 64"};
  std::vector<std::string> replies;
  vorn::ModuleRunCallbacks callbacks;
  callbacks.reply = [&](const std::string& reply) { replies.push_back(reply); };
  ModuleRun(run, callbacks).run(input_, output_);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_THAT(replies[0], HasSubstr("data=secret-for-db"));
  EXPECT_THAT(replies[1], StartsWith("GetFilePath result=24"));
}

// An empty entry selects the default symbol. The reason is a part of the message, not the whole of
// it.
struct LoadCase {
  const char* what;
  std::string module;
  const char* entry;
  const char* reason;
};

TEST_F(ModuleRunTest, AModuleThatCannotBeLoadedIsToldWhy) {
  const std::string text = ::testing::TempDir() + "/not_a_module.so";
  std::ofstream(text) << std::string(200, 'x') << "\n";  // long enough to have its header read
  const vorn::test::LoaderReasons reasons = vorn::test::loaderReasons();
  const LoadCase cases[] = {
      {"wrong ABI version", VORN_TEST_MODULE_ABI_VERSION_PATH, "",
       "table of ABI version 2, this program speaks 1"},
      {"undefined symbol", VORN_TEST_MODULE_UNDEFINED_SYMBOL_PATH, "", reasons.undefinedSymbol.c_str()},
      {"null table", VORN_TEST_MODULE_NULL_TABLE_PATH, "", "entry vorn_module_entry returned null"},
      {"small table", VORN_TEST_MODULE_SMALL_STRUCT_PATH, "", "bytes, this program's is"},
      {"no entry", VORN_TEST_MODULE_MISSING_ENTRY_PATH, "", "no entry symbol vorn_module_entry"},
      {"named entry missing", VORN_TEST_MODULE_PATH, "no_such_entry", "no entry symbol no_such_entry"},
      {"not a library", text, "", reasons.notALibrary.c_str()},
      {"an executable", reasons.executablePath, "", reasons.executable.c_str()},
      {"no such file", "/no/such/module.so", "", reasons.missing.c_str()},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleRunOptions run = options("", c.module);
    run.entry = c.entry;
    ModuleRun sut(run);
    const ModuleRunError error = failure(sut, input_, output_);
    EXPECT_EQ(error.kind(), ModuleRunError::Kind::NotLoaded);
    const std::string name = c.module.substr(c.module.rfind('/') + 1);
    EXPECT_THAT(error.what(), StartsWith("cannot load " + name + ": "));
    EXPECT_THAT(error.what(), HasSubstr(c.reason));
    EXPECT_THAT(error.what(), Not(HasSubstr("<unknown>"))) << "the loader's reason has its words";
    // The file is named once, as given.
    EXPECT_THAT(error.detail(), Not(HasSubstr(c.module)));
  }
}

TEST_F(ModuleRunTest, AFailingCallNamesItsResultAndTheModulesDetail) {
  struct FailureCase {
    const char* component;
    std::string module;
    const char* message;
  };
  const FailureCase cases[] = {
      {"set result configure 42\nset text getErrorDetail the column \"x\" is missing", VORN_TEST_MODULE_PATH,
       "vorn_component_configure answered 42: the column \"x\" is missing"},
      {"", VORN_TEST_MODULE_PARTIAL_PATH,
       "vorn_create_component answered 24: the module does not provide vorn_create_component"},
      {"set result configure 25", VORN_TEST_MODULE_PATH,
       "vorn_component_configure answered 25: the module called a service from a thread that was not serving "
       "the "
       "call (the module says: no error)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.component);
    ModuleRun sut(options(c.component, c.module));
    const ModuleRunError error = failure(sut, input_, output_);
    EXPECT_EQ(error.kind(), ModuleRunError::Kind::Failed);
    EXPECT_STREQ(error.what(), c.message);
  }
}

TEST_F(ModuleRunTest, CancelFromAnotherThreadEndsTheRunInOrderAndRemovesTheObjects) {
  ModuleRunOptions run = options("block-until-cancel\nrows 5 cols 1");
  std::string base;
  std::thread canceller;
  // The callbacks are needed to construct the run, yet one of them must call it. The pointer
  // closes that circle and is set before the run starts.
  ModuleRun* sut = nullptr;
  std::vector<std::string> calls;
  std::mutex mutex;
  vorn::ModuleRunCallbacks callbacks;
  // The name is taken while the session lives, because it is needed after the session has ended.
  callbacks.sessionStarted = [&](vorn::HostSession& session) { base = session.baseName(); };
  // Also called on the cancelling thread.
  callbacks.trace = [&](const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(line);
    // The module now waits inside beginExecution for the cancellation.
    if (line == "call: vorn_component_beginExecution") canceller = std::thread([&] { sut->cancel(); });
  };
  ModuleRun cancellable(run, callbacks);
  sut = &cancellable;
  const ModuleRunError error = failure(cancellable, input_, output_);
  // Joining a thread that never started throws, so the test stops here if the callback did not see
  // the call.
  ASSERT_TRUE(canceller.joinable()) << "the execution never began";
  // After the join no other thread adds to calls, so it can be read below without the mutex.
  canceller.join();
  EXPECT_EQ(error.kind(), ModuleRunError::Kind::Cancelled);
  EXPECT_TRUE(cancellable.cancelled());
  EXPECT_THAT(calls, testing::Contains("call: vorn_component_cancelExecution -> 0"));
  EXPECT_TRUE(output_.rows().empty());
  // With an empty name objectsLeft() would look for files that never existed, and the last check
  // would pass without showing anything.
  ASSERT_FALSE(base.empty());
  EXPECT_FALSE(objectsLeft(base));
}

TEST_F(ModuleRunTest, ACrashIsTheSessionsErrorAndTheInformationAloneEndsInOrder) {
  ModuleRun crashing(options("fault configure crash"));
  try {
    crashing.run(input_, output_);
    ADD_FAILURE() << "the run succeeded";
  } catch (const vorn::SessionError& e) {
    EXPECT_EQ(e.kind(), vorn::SessionError::Kind::Crashed);
    const vorn::test::ProcessEnd expected = vorn::test::nullWriteEnd();
    EXPECT_EQ(e.exitCode(), expected.exitCode);
    EXPECT_EQ(e.signal(), expected.signal);
  }
  EXPECT_EQ(ModuleRun(options("")).information(), "<module name=\"vorn_test_module\" abi=\"1\"/>");
}

#ifdef VORN_EXAMPLE_UPPER_COLUMNS_PATH
TEST_F(ModuleRunTest, RunsTheExampleModulesAndChecksTheirRequiredParameters) {
  ModuleRunOptions run = options("", VORN_EXAMPLE_UPPER_COLUMNS_PATH);
  ModuleRun missing(run);
  const ModuleRunError error = failure(missing, input_, output_);
  EXPECT_EQ(error.kind(), ModuleRunError::Kind::MissingParameter);
  EXPECT_EQ(error.detail(), "columns");

  run.parameters = {{"columns", "name"}};
  ModuleRun(run).run(input_, output_);
  EXPECT_THAT(output_.columns(), ElementsAre("id", "name"));
  EXPECT_EQ(output_.rows(), (Rows{{Value("1"), Value("ADA")}, {Value("2"), std::nullopt}}));

  // The C++ example delivers its output both ways; it is taken in blocks.
  run = options("", VORN_EXAMPLE_AGGREGATE_PATH);
  run.parameters = {{"group", "name"}, {"value", "id"}};
  vorn::TableSink groups;
  vorn::TableSource again(2, {{Value("1"), Value("ada")}, {Value("2"), std::nullopt}});
  const vorn::ModuleRunSummary summary = ModuleRun(run).run(again, groups);
  EXPECT_FALSE(summary.rowByRow);
  EXPECT_EQ(summary.rows, 2u);
}
#endif

}  // namespace
