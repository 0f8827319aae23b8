// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The command language of vorn_test_module, through the real wrapper and the journal-keeping test
// tables: what end-to-end tests will rely on when they drive the module from the host side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loaded_module.h"
#include "support/death_predicates.h"
#include "support/watchdog.h"

namespace {

using vorn::test::journal;
using vorn::test::LoadedModuleTest;

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Drives the loaded test module with newline-separated text commands and checks two records
// against each other: the reply the module prints, and the journal line each service call leaves
// behind. SetUp creates one component, opens its execution with the iterator and progress tables
// and its interaction with the channel table, and only then clears the journal, so a test sees
// just the calls its own commands cause. Some tests call module operations directly through sut to
// fire hooks and faults armed by an earlier command. The fault tests let the module die inside a
// child process.
class ScriptedModuleTest : public LoadedModuleTest {
 protected:
  void SetUp() override {
    LoadedModuleTest::SetUp();
    component = create();
    int32_t status = 0;
    ASSERT_EQ(sut.vorn_component_beginExecution(component, &tables.iterator, &tables.progress, &status), 0u);
    ASSERT_EQ(sut.vorn_component_beginInteraction(component, &tables.channel, &status), 0u);
    // Must stay last: it drops anything journalled during the two begin calls and restarts the
    // iterator at its first row.
    vorn::test::resetJournal();
  }
  void* component = nullptr;
};

TEST_F(ScriptedModuleTest, ServiceCommandsPassArgumentsAndPrintEveryOutput) {
  struct Case {
    const char* command;
    const char* journalLine;
    const char* reply;
  };
  // Status 5 goes in and each table entry adds 100, so replies show 105. Size is the full answer
  // length even when the buffer is smaller: "GetFilePath:key" has 15 bytes, capacity 8 receives
  // "GetFileP", and size still says 15.
  constexpr Case kCases[] = {
      {"GetHostInformation 64", "GetHostInformation handle=7 capacity=64 status=5",
       "GetHostInformation result=0 status=105 size=25 guard=ok data=GetHostInformation-answer"},
      {"GetContextInformation 64", "GetContextInformation handle=3 capacity=64 status=5",
       "GetContextInformation result=0 status=105 size=28 guard=ok data=GetContextInformation-answer"},
      {"GetParameters 64", "GetParameters handle=3 capacity=64 status=5",
       "GetParameters result=0 status=105 size=20 guard=ok data=GetParameters-answer"},
      {"GetDataModel 64", "GetDataModel handle=3 capacity=64 status=5",
       "GetDataModel result=0 status=105 size=19 guard=ok data=GetDataModel-answer"},
      {"GetSQLGeneration 64", "GetSQLGeneration handle=3 capacity=64 status=5",
       "GetSQLGeneration result=0 status=105 size=23 guard=ok data=GetSQLGeneration-answer"},
      {"GetOutputDataModel 64", "GetOutputDataModel handle=3 capacity=64 status=5",
       "GetOutputDataModel result=0 status=105 size=25 guard=ok data=GetOutputDataModel-answer"},
      {"GetPassword db 64", "GetPassword handle=3 text=db capacity=64 status=5",
       "GetPassword result=0 status=105 text=unchanged size=14 guard=ok data=GetPassword:db"},
      {"GetFilePath key 8", "GetFilePath handle=3 text=key capacity=8 status=5",
       "GetFilePath result=0 status=105 text=unchanged size=15 guard=ok data=GetFileP"},
      {"GetParameters 0", "GetParameters handle=3 capacity=0 status=5",
       "GetParameters result=0 status=105 size=20 guard=ok data="},
      {"GetParameters 64 nosize", "GetParameters handle=3 capacity=64 status=5 size=null",
       "GetParameters result=0 status=105 size=none guard=ok data="},
      {"Trace hello world", "Trace handle=7 text=hello world", "Trace done"},
      {"Report progress 1", "Report handle=6 length=10 data=progress 1 status=5",
       "Report result=0 status=105"},
      {"Send hi", "Send handle=8 length=2 data=hi status=5", "Send result=0 status=105"},
      {"Next", "Next handle=5 status=5", "Next result=0 status=105"},
      {"Rewind", "Rewind handle=5 status=5", "Rewind result=0 status=105"},
      {"GetValue 0", "GetValue handle=5 column=0", "GetValue result=0 null=0 length=2 data=v0"},
      {"GetValue 1", "GetValue handle=5 column=1", "GetValue result=0 null=1 length=0 data=\\N"},
      {"BulkFetch 4", "BulkFetch handle=5 capacity=4 valuesPerRow=0 rows=0 status=5",
       "BulkFetch result=0 status=105 valuesPerRow=2 rows=1 guard=ok values=b0,\\N"},
      {"BulkFetch 1 7 9", "BulkFetch handle=5 capacity=1 valuesPerRow=7 rows=9 status=5",
       "BulkFetch result=0 status=105 valuesPerRow=2 rows=0 guard=ok values="},
      {"thread GetParameters 3", "GetParameters handle=3 capacity=3 status=5",
       "thread GetParameters result=0 status=105 size=20 guard=ok data=Get"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    // Clearing for each case keeps the journal at exactly one line and makes Next answer as the
    // first call, which has a row.
    vorn::test::resetJournal();
    // Starts at 99, so the check for 0 below also shows that the run wrote a result.
    uint32_t result = 99;
    // The "status 5" line sets the incoming status for the command after it and is echoed as the
    // first line of the reply.
    EXPECT_EQ(run(component, std::string("status 5\n") + c.command, &result),
              std::string("status 5\n") + c.reply);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(journal(), Lines{c.journalLine});
  }
}

// The command text carries the escapes \x00 and \s, which must arrive as one zero byte and one
// space: a, b, zero, c, d, space, x make length 7.
TEST_F(ScriptedModuleTest, EscapesInTextArgumentsReachTheHostAsBytes) {
  EXPECT_EQ(run(component, "Report ab\\x00cd\\sx"), "Report result=0 status=100");
  // The s suffix builds the string with its full length; from a plain literal it would end at the
  // zero byte after "ab".
  EXPECT_EQ(journal(), Lines{"Report handle=6 length=7 data=ab\0cd x status=0"s});
}

// The iterator has two rows, so ReadAll calls Next three times, the last one finding no row. Each
// call adds 100 to the same status, which gives 300. Column 1 is null and prints as \N.
TEST_F(ScriptedModuleTest, ReadAllWalksTheIteratorUntilItHasNoRow) {
  EXPECT_EQ(run(component, "ReadAll 2"), "ReadAll values=v0,\\N;v0,\\N rows=2 status=300");
}

TEST_F(ScriptedModuleTest, MessagesFromManyThreadsAllReachTheTable) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  EXPECT_EQ(run(component, "ReportFromThreads 8"), "ReportFromThreads threads=8 results=0,0,0,0,0,0,0,0");
  EXPECT_EQ(run(component, "SendFromThreads 3"), "SendFromThreads threads=3 results=0,0,0");
  Lines lines = journal();
  // Eight Report lines plus three Send lines. Both commands have returned by now, so no thread is
  // still adding to the journal.
  ASSERT_EQ(lines.size(), 11u);
  // Threads finish in no fixed order, so only the Report block is sorted. It comes first because
  // its command ended before Send began, and one-digit thread numbers sort correctly as text.
  std::sort(lines.begin(), lines.begin() + 8);
  EXPECT_EQ(lines[0], "Report handle=6 length=8 data=thread 0 status=0");
  EXPECT_EQ(lines[7], "Report handle=6 length=8 data=thread 7 status=0");
}

TEST_F(ScriptedModuleTest, XmlCommandsUseTheRuntimeOnTheHostsDocuments) {
  EXPECT_EQ(run(component, "CreateNewXML config"), "CreateNewXML result=0 valid=1 root=config xml=<config/>");
  // The document made by the previous run is still the current one, so state carries over between
  // runs. Serializing its 50 bytes into 8 gives result 1, the needed size and no data; 64 is
  // enough for the whole text.
  EXPECT_EQ(
      run(component,
          "xml settext db/host h1\nxml setattr db port 5\nxml text db/host\nxml attr db port\n"
          "xml count db\nxml text db/none\nxml serialize 8\nxml serialize 64"),
      "xml settext=1\nxml setattr=1\nxml text=h1\nxml attr=5\nxml count=1\nxml text=\\N\n"
      "xml serialize result=1 size=50 guard=ok data=\n"
      "xml serialize result=0 size=50 guard=ok data=<config><db port=\"5\"><host>h1</host></db></config>");
  // The host call itself succeeds with result 0 although the text does not parse; only valid=0
  // tells the two apart.
  EXPECT_EQ(run(component, "LoadXMLFromContents <a><b>"),
            "LoadXMLFromContents result=0 valid=0 root=\\N xml=");
  EXPECT_EQ(run(component, "xml release\nxml count ."), "xml released\nxml count=0");
  // Just the two creating commands go through the host table. The xml commands work on the
  // document through the runtime, so they leave no journal line.
  EXPECT_EQ(journal(),
            (Lines{"CreateNewXML handle=7 text=config", "LoadXMLFromContents handle=7 text=<a><b>"}));
}

// A bad line does not stop the script: "status 4" still runs after two errors, while the request
// as a whole ends with result 3.
TEST_F(ScriptedModuleTest, BadCommandsFailTheRequestAndSayWhy) {
  uint32_t result = 0;
  EXPECT_EQ(run(component, "frobnicate\nGetParameters\nstatus 4", &result),
            "error unknown command frobnicate\nerror usage: GetParameters capacity [nosize]\nstatus 4");
  EXPECT_EQ(result, 3u);
}

TEST_F(ScriptedModuleTest, HooksRunTheirCommandAtTheStartOfTheOperation) {
  // Only stores the command. It runs when configure is called below, and its output is then
  // fetched with reply().
  run(component, "on configure GetParameters 4");
  int32_t status = 0;
  ASSERT_EQ(sut.vorn_component_configure(component, &status), 0u);
  EXPECT_EQ(reply(component), "GetParameters result=0 status=100 size=20 guard=ok data=GetP");
}

TEST_F(ScriptedModuleTest, CancellationFromAnotherThreadEndsABlockedExecution) {
  vorn::test::Watchdog watchdog(std::chrono::seconds(60));
  // A second component with its own script, since the fixture's component has already begun its
  // execution.
  void* blocked = create("block-until-cancel\non beginExecution Report waiting");
  std::thread canceller([&] {
    // The hook's Report line proves that beginExecution is under way, so the cancel cannot come
    // too early. The text stops before the status because waitForJournal compares only the start
    // of a line.
    ASSERT_TRUE(
        vorn::test::waitForJournal("Report handle=6 length=7 data=waiting", std::chrono::seconds(30)));
    int32_t status = 0;
    EXPECT_EQ(sut.vorn_component_cancelExecution(blocked, &status), 0u);
  });
  // Separate from the status inside the lambda, as both threads write theirs at the same time.
  int32_t status = 0;
  EXPECT_EQ(sut.vorn_component_beginExecution(blocked, &tables.iterator, &tables.progress, &status), 0u);
  canceller.join();
  EXPECT_EQ(reply(blocked), "Report result=0 status=100\nbeginExecution cancelled=1");

  // block-until-cancel holds for the next execution only: the one after it runs through.
  ASSERT_EQ(sut.vorn_component_endExecution(blocked, &status), 0u);
  EXPECT_EQ(sut.vorn_component_beginExecution(blocked, &tables.iterator, &tables.progress, &status), 0u);
  // The hook fires again, but the "cancelled" line is gone, which shows that this execution did
  // not block.
  EXPECT_EQ(reply(blocked), "Report result=0 status=100");
}

using ScriptedModuleDeathTest = ScriptedModuleTest;

TEST_F(ScriptedModuleDeathTest, FaultsMakeTheChosenOperationCrashAbortOrExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        run(component, "fault configure crash");
        int32_t status = 0;
        sut.vorn_component_configure(component, &status);
      },
      vorn::test::crashed(), "");
  EXPECT_EXIT(
      {
        run(component, "fault getDataModel abort");
        int32_t status = 0;
        uint32_t size = 0;
        sut.vorn_component_getDataModel(component, 0, nullptr, 0, &size, &status);
      },
      vorn::test::aborted(), "");
  EXPECT_EXIT(
      {
        run(component, "fault vorn_component_nextRecord exit 7");
        int32_t status = 0;
        sut.vorn_component_nextRecord(component, &status);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EXIT(run(component, "exit 5"), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(run(component, "crash"), vorn::test::crashed(), "");
}

TEST(ScriptedModuleEntryDeathTest, FaultyEntriesMisbehaveWhileLoading) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(vorn::ExtensionWrapper().load(VORN_TEST_MODULE_PATH, "vorn_test_entry_crash", nullptr),
              vorn::test::crashed(), "");
  EXPECT_EXIT(vorn::ExtensionWrapper().load(VORN_TEST_MODULE_PATH, "vorn_test_entry_exit3", nullptr),
              ::testing::ExitedWithCode(3), "");
}

}  // namespace
