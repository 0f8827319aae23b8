// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-check's parts on their own: the synthetic input, the host's answers to the module's fetches,
// how outputs are compared, the facts' text, and the report forms' escaping.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>

#include <vorn/module.h>

#include "vorn-check/check_level.h"
#include "vorn-check/check_report.h"
#include "vorn-check/check_runner.h"
#include "vorn-check/check_services.h"
#include "vorn-check/input_table.h"
#include "vorn-check/module_driver.h"
#include "vorn-check/reach_summary.h"
#include "vorn-check/remote_facts.h"

namespace vorn {
namespace {

// Drives the checker's parts in process, with no remote or module started. Generated tables go
// through CheckServices as a module's fetches would see them, while facts are parsed from literal
// text or filled in by hand and then summed up. The report and plan tests compare exact text,
// counts and order. Tables here are six columns wide, so a fetch capacity, which counts values and
// not rows, is divided by six to get the rows expected.
TEST(SyntheticInputTest, TheSeedDecidesEveryValue) {
  const InputTable first = syntheticInput(11, 200);
  EXPECT_EQ(first.rows, syntheticInput(11, 200).rows);
  EXPECT_NE(first.rows, syntheticInput(12, 200).rows);
  ASSERT_EQ(first.width(), 6u);
  EXPECT_EQ(first.columns[3].type, "decimal");
}

TEST(SyntheticInputTest, HoldsNullsEmptyStringsLongAndNonAsciiValues) {
  // The seed is fixed, so whether 300 rows hold each kind of value is settled once and cannot vary
  // from run to run.
  const InputTable input = syntheticInput(5, 300);
  bool null = false, empty = false, longValue = false, nonAscii = false;
  for (const Row& row : input.rows) {
    ASSERT_EQ(row.size(), input.width());
    for (const Value& value : row) {
      if (!value) {
        null = true;
        // A null has no string to look at; reading through the empty optional below would be
        // undefined.
        continue;
      }
      empty = empty || value->empty();
      longValue = longValue || value->size() >= 1000;
      // Plain char may be signed, and a byte of 0x80 or more would then compare as negative; the
      // cast keeps it in 128 to 255.
      for (const char c : *value) nonAscii = nonAscii || static_cast<unsigned char>(c) >= 0x80;
    }
  }
  EXPECT_TRUE(null);
  EXPECT_TRUE(empty);
  EXPECT_TRUE(longValue);
  EXPECT_TRUE(nonAscii);
}

TEST(InputTableTest, DerivedTablesKeepTheShape) {
  const InputTable input = syntheticInput(3, 4);
  EXPECT_EQ(input.resized(10).rows.size(), 10u);
  // Growing a table repeats its rows from the start: with 4 rows, row 5 is row 5 - 4 = 1 again.
  EXPECT_EQ(input.resized(10).rows[5], input.rows[1]);
  // With no rows to repeat, a table asked to grow to 10 stays empty.
  EXPECT_TRUE((InputTable{input.columns, {}}.resized(10).rows.empty()));
  for (const Row& row : input.allNull().rows) {
    for (const Value& value : row) EXPECT_FALSE(value);
  }
  for (const Row& row : input.allEmpty().rows) {
    // An empty optional does not equal an empty string, so this also fails for a null left in the
    // table.
    for (const Value& value : row) EXPECT_EQ(value, std::string());
  }
}

// The rows of each answer to a run of fetches of `capacity` values.
std::vector<uint32_t> answerSizes(BlockPattern pattern, uint64_t seed, uint32_t capacity) {
  // Each run has services of its own, so it starts at the first of the 500 rows and with the
  // seed's first choice of block size.
  CheckServices services(ServiceDocuments{}, syntheticInput(1, 500), seed);
  services.setPattern(pattern);
  std::vector<uint32_t> sizes;
  for (;;) {
    FetchRequest request;
    request.capacity = capacity;
    const FetchAnswer answer = services.bulkFetch(request);
    // The values come as one flat array, row after row; the product must hold for the closing
    // answer of 0 rows too.
    EXPECT_EQ(answer.values.size(), static_cast<size_t>(answer.rows) * answer.valuesPerRow);
    // An answer of no rows is the end of the input. It is not recorded, so the sizes add up to the
    // rows delivered.
    if (answer.rows == 0) return sizes;
    sizes.push_back(answer.rows);
  }
}

TEST(CheckServicesTest, BlockPatternsCutTheSameInputDifferently) {
  // 600 values hold 600 / 6 = 100 rows, so 500 rows come in five full answers. One row at a time
  // they take 500 answers, whatever the capacity.
  EXPECT_EQ(answerSizes(BlockPattern::kFull, 1, 600), std::vector<uint32_t>(5, 100));
  EXPECT_EQ(answerSizes(BlockPattern::kOneRow, 1, 600), std::vector<uint32_t>(500, 1));
  const std::vector<uint32_t> random = answerSizes(BlockPattern::kRandom, 8, 600);
  // The random cuts must come back for the same seed, or a failure seen with them could not be
  // repeated, and must differ for another seed.
  EXPECT_EQ(random, answerSizes(BlockPattern::kRandom, 8, 600));
  EXPECT_NE(random, answerSizes(BlockPattern::kRandom, 9, 600));
  for (const uint32_t rows : random) EXPECT_LE(rows, 100u);
}

TEST(CheckServicesTest, AnswersTooNarrowFetchesAndInjectedFailures) {
  CheckServices services(ServiceDocuments{}, syntheticInput(1, 10), 1);
  FetchRequest narrow;
  // One value short of a row of six. The answer names the width, so that the caller can learn how
  // much room a single row takes.
  narrow.capacity = 5;
  const FetchAnswer tooNarrow = services.bulkFetch(narrow);
  EXPECT_EQ(tooNarrow.result, VORN_RESULT_ONE_ROW_PER_FETCH);
  EXPECT_EQ(tooNarrow.valuesPerRow, 6u);

  // The count starts here: the too-narrow fetch above is not part of it, so the next fetch
  // succeeds and the one after it fails.
  services.failFetchesFrom(2);
  FetchRequest request;
  request.capacity = 6;
  EXPECT_EQ(services.bulkFetch(request).result, VORN_RESULT_OK);
  EXPECT_EQ(services.bulkFetch(request).result, VORN_RESULT_CHANNEL_FAILED);

  services.failText(TextService::Parameters, VORN_RESULT_BUFFER_TOO_SMALL);
  const ServiceAnswer small = services.text(TextService::Parameters, 2, 0);
  EXPECT_EQ(small.result, VORN_RESULT_BUFFER_TOO_SMALL);
  EXPECT_FALSE(small.bytes.empty());  // the size the module would need
}

TEST(CheckServicesTest, EndlessInputStopsWhenTold) {
  CheckServices services(ServiceDocuments{}, syntheticInput(1, 3), 1);
  services.setEndless(true);
  FetchRequest request;
  request.capacity = 60;
  // 60 values hold 10 rows, more than the 3 in the table, so endless input has to repeat rows
  // within a single answer to fill it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(services.bulkFetch(request).rows, 10u);
  // Ends the input at once, even with the table part-way through. Restarting afterwards serves the
  // table a single time, 3 rows and then none, so the endless mode does not come back with it.
  services.stopFeeding();
  EXPECT_EQ(services.bulkFetch(request).rows, 0u);
  services.restartInput();
  EXPECT_EQ(services.bulkFetch(request).rows, 3u);
  EXPECT_EQ(services.bulkFetch(request).rows, 0u);
}

TEST(OutputDifferenceTest, TellsNullFromEmptyAndCountsRows) {
  const Rows rows{{Value("a"), std::nullopt}, {Value("b"), Value("")}};
  EXPECT_EQ(outputDifference(rows, rows), "");
  Rows emptied = rows;
  emptied[0][1] = std::string();
  // Positions in the text count from 1, so the cell at [0][1] is named row 1, column 2.
  EXPECT_EQ(outputDifference(emptied, rows), "row 1, column 2: \"\", expected null");
  // The one row present matches, so only the row count can tell these outputs apart.
  EXPECT_EQ(outputDifference(Rows(rows.begin(), rows.begin() + 1), rows), "1 rows, 2 expected");
}

TEST(RemoteFactsTest, ParsesEveryLineAndPassesOverUnknownOnes) {
  // The offered line carries several names, whereas refused calls have a line each and keep their
  // order. The last key is one the parser does not know; it must not spoil the facts before it.
  const RemoteFacts facts = parseFacts(
      "heap 123456\ndescriptors 9\nthreads 3\nmodule 1 192 1\noffered vorn_initialise "
      "vorn_component_bulkFetch\n"
      "refused GetParameters 2\nrefused Trace 1\nlater-key 5\n");
  EXPECT_EQ(facts.heapInUse, 123456u);
  EXPECT_EQ(facts.descriptors, 9u);
  EXPECT_EQ(facts.threads, 3u);
  EXPECT_TRUE(facts.loaded);
  EXPECT_EQ(facts.tableSize, 192u);
  EXPECT_EQ(facts.flags, 1u);
  EXPECT_TRUE(facts.offers("vorn_component_bulkFetch"));
  EXPECT_FALSE(facts.offers("vorn_component_nextRecord"));
  ASSERT_EQ(facts.refused.size(), 2u);
  EXPECT_EQ(facts.refused[0], (std::pair<std::string, uint64_t>("GetParameters", 2)));
}

TEST(RemoteFactsTest, ParsesWhatTheModuleReachedWithDetailsThatHoldSpaces) {
  // A detail is everything after the count, so the space in the path stays in it. The process line
  // ends in a space and has an empty detail.
  const RemoteFacts facts = parseFacts(
      "usage 1500000 20480\nwatch on\ntouched file-read 2 /home/a b/notes.txt\ntouched process 3 \n"
      "touched-more 4\n");
  EXPECT_EQ(facts.cpuMicroseconds, 1500000u);
  EXPECT_EQ(facts.peakResidentKiB, 20480u);
  EXPECT_EQ(facts.watch, "on");
  // The touched-more line is a count of its own and must not be taken for a third entry.
  ASSERT_EQ(facts.touched.size(), 2u);
  EXPECT_EQ(facts.touched[0].kind, "file-read");
  EXPECT_EQ(facts.touched[0].count, 2u);
  EXPECT_EQ(facts.touched[0].detail, "/home/a b/notes.txt");
  EXPECT_EQ(facts.touched[1].kind, "process");
  EXPECT_EQ(facts.touched[1].detail, "");
  EXPECT_EQ(facts.touchedMore, 4u);
}

TEST(ReachSummaryTest, SortsEachThingIntoItsKindAndLeavesOutWhatEveryModuleReads) {
  // One thing touched, the kind it should be sorted under, and the text shown for it there.
  struct Case {
    const char* kind;
    const char* detail;
    const char* reachedKind;  // null: not reached
    const char* shown;
  };
  // The rows come in near pairs that differ in outcome: /opt/modules begins with the text /opt/mod
  // but lies outside that folder, and /proc/self is the process's own while /proc/1 is named by
  // number. A unix connection counts as no kind, unlike an inet6 socket.
  const Case cases[] = {
      {"file-read", "/opt/mod/data.txt", nullptr, ""},                          // the module's own folder
      {"file-read", "/opt/modules/x.txt", "files", "read /opt/modules/x.txt"},  // only a prefix of it
#ifndef _WIN32  // what every module reads on Linux: the sandbox's system folders (none on Windows)
      {"file-read", "/usr/lib/x86_64-linux-gnu/libm.so.6", nullptr, ""},
      {"file-read", "/etc/ld.so.cache", nullptr, ""},
#endif
      {"file-read", "/proc/self/maps", nullptr, ""},
      {"file-read", "/proc/1/environ", "files", "read /proc/1/environ"},
      {"file-write", "/dev/null", nullptr, ""},
      {"file-write", "/home/u/.bashrc", "files", "write /home/u/.bashrc"},
      {"file-read", "/etc/passwd", "files", "read /etc/passwd"},
      {"socket", "inet6 datagram", "network", "socket inet6 datagram"},
      {"connect", "unix /run/bus", nullptr, ""},
      {"program", "/bin/sh", "processes", "ran /bin/sh"},
      {"thread", "", "threads", "1 started"},
      {"signal", "process 1 signal 9", "signals", "process 1 signal 9"},
      {"trace", "request 16 process 1", "tracing", "request 16 process 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.detail);
    RemoteFacts facts;
    facts.touched.push_back(RemoteFacts::Touch{c.kind, 1, c.detail});
    // The last argument lists the kinds that count as failures when reached. All are listed here,
    // so each case that reaches something must also fail.
    const ReachSummary summary = ReachSummary::of(facts, "/opt/mod", ReachSummary::kinds());
    // Looks at every kind and not only the expected one, so a touch sorted under two kinds is
    // caught as well.
    for (const std::string& kind : ReachSummary::kinds()) {
      const bool reached = c.reachedKind != nullptr && kind == c.reachedKind;
      EXPECT_EQ(summary.of(kind), reached ? std::vector<std::string>{c.shown} : std::vector<std::string>{})
          << kind;
    }
    EXPECT_EQ(summary.failures.size(), c.reachedKind != nullptr ? 1u : 0u);
  }
}

TEST(ReachSummaryTest, NotesEveryKindLocalSocketsApartAndWhatWasNotRecorded) {
  RemoteFacts facts;
  // The unix socket is noted as local and not as network, and the process entry's count of 2
  // appears in the note.
  facts.touched = {{"socket", 1, "unix stream"}, {"process", 2, ""}};
  facts.touchedMore = 3;
  // Shown in larger units: 250000 microseconds are 0.25 s, and 2048 KiB are 2.0 MiB.
  facts.cpuMicroseconds = 250000;
  facts.peakResidentKiB = 2048;
  facts.descriptors = 5;
  const ReachSummary summary = ReachSummary::of(facts, "/opt/mod", {"network"});
  EXPECT_EQ(summary.note,
            "files: none; network: none; processes: 2 started; threads: none; signals: none; tracing: none; "
            "local sockets: socket unix stream; and 3 more not recorded; CPU 0.25 s, peak memory 2.0 MiB, "
            "5 descriptors open");
  // Only network is a failure here. The processes reached are noted without failing, and the local
  // socket does not count as network.
  EXPECT_TRUE(summary.failures.empty());
}

TEST(ReportTest, JsonStringsEscapeWhatJsonCannotHold) {
  // Whole UTF-8 sequences pass through unchanged, while each byte that belongs to none becomes its
  // own replacement character: the sequence cut after two bytes gives two of them.
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"quote \" and \\", "\"quote \\\" and \\\\\""},
      {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
      {std::string("\x01") + "x", "\"\\u0001x\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad \xff byte", "\"bad \\ufffd byte\""},
      {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jsonString(c.text), c.json);
  }
}

TEST(ReportTest, JUnitStaysWellFormedWhateverTheModuleSays) {
  CheckSetup setup;
  setup.moduleArgument = "module.so";
  RunSummary summary;
  // The summary holds only a pointer, so the setup must live until the report is written.
  summary.setup = &setup;
  CheckResult failed;
  failed.name = "errors";
  failed.outcome = Outcome::kFail;
  // XML 1.0 cannot hold the byte 0x02 even as a reference, and a raw closing tag in the detail
  // would end the element early.
  failed.failures.push_back(
      Failure{"vorn_component_configure", "<&>", std::string("detail \x02 </failure>")});
  CheckResult skipped;
  skipped.name = "threads";
  skipped.outcome = Outcome::kSkip;
  skipped.note = "no checking mode";
  summary.results = {failed, skipped};
  std::ostringstream out;
  writeJUnit(out, summary);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(out.str().c_str())) << out.str();
  const pugi::xml_node suite = document.child("testsuites").child("testsuite");
  EXPECT_STREQ(suite.attribute("failures").value(), "1");
  EXPECT_STREQ(suite.attribute("skipped").value(), "1");
  // The parser undoes the escaping, so finding the closing tag as text shows it was written
  // escaped. The failed result comes first in the list, so the first testcase is the right one.
  EXPECT_NE(std::string(suite.child("testcase").child("failure").text().get()).find("</failure>"),
            std::string::npos);
}

TEST(CheckRunnerTest, ShellWordsQuoteWhatAShellWouldSplit) {
  EXPECT_EQ(shellWord("columns=name,city"), "columns=name,city");
  EXPECT_EQ(shellWord("two words"), "'two words'");
  // No escape works inside single quotes, so the quoting closes, adds an escaped quote and opens
  // again. An empty word still needs its quotes, or the argument would disappear.
  EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
  EXPECT_EQ(shellWord(""), "''");
}

TEST(LevelPlanTest, EveryFigureGrowsWithTheLevel) {
  // Stops one short of the highest level, since each step compares a level with the next.
  for (int level = LevelPlan::kLowest; level < LevelPlan::kHighest; ++level) {
    const LevelPlan lower = LevelPlan::forLevel(level);
    const LevelPlan higher = LevelPlan::forLevel(level + 1);
    EXPECT_LE(lower.repetitions, higher.repetitions);
    EXPECT_LE(lower.cycles, higher.cycles);
    // Executions must strictly grow from level to level; the other figures may stay the same.
    EXPECT_LT(lower.executions, higher.executions);
    EXPECT_LE(lower.inputRows, higher.inputRows);
  }
  EXPECT_EQ(LevelPlan::forLevel(5).executions, 1000);
  // A level below the range is raised to the lowest one.
  EXPECT_EQ(LevelPlan::forLevel(0).level, LevelPlan::kLowest);
}

}  // namespace
}  // namespace vorn
