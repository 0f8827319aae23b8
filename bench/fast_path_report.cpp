// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn_fast_path_report: every figure of the fast path in one run, beside the limits of the same
// machine measured by this binary in the same run, as one table (median and 99th percentile of each
// figure's repetitions) followed by "ratio NAME: VALUE" lines. `make bench` builds it in Release and
// runs it; --quick runs every figure with a handful of repetitions, as a smoke check, and
// --only NAME[,NAME...] only the sections named (references, calls, messages, records, startup,
// run, concurrency, recording; ratios over a section left out are not printed).
//
// Progress goes to standard error, the table to standard output.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "recording_figures.h"
#include "reference_floors.h"
#include "report_table.h"
#include "run_figures.h"
#include "session_figures.h"
#include "transport/spin_budget.h"
#include "transport_floor.h"

namespace {

using namespace vorn::bench;

// A double, so that dividing a byte count by it keeps the fraction of a MiB.
constexpr double kMiB = 1024.0 * 1024.0;

// How much of each figure one run measures.
struct Plan {
  size_t spinTrips, blockingTrips, memcpyCopies, processStarts;
  size_t smallCalls;
  uint32_t largeBytes;
  size_t largeRepetitions;
  uint32_t blockRows, oneRowRows;
  size_t recordPasses;
  uint32_t runRows;
  size_t runRepetitions;
  // measureConcurrency takes back() as the largest count and repeats it without spinning, so the
  // list must not be empty and its largest count belongs at the end.
  std::vector<size_t> sessionCounts;
  std::chrono::milliseconds concurrentDuration, idleDuration;

  static Plan full() {
    // The values are matched to the fields by position alone. Many neighbours share a type, so a
    // field added or moved in the struct without the same change here and in quick() can still
    // compile while shifting every later amount.
    return Plan{200000,
                20000,
                20,
                20,
                20000,
                64u << 20,
                5,
                100000,
                5000,
                5,
                1000000,
                2,
                {1, 4, 16, 64},
                std::chrono::milliseconds(2000),
                std::chrono::milliseconds(1000)};
  }
  static Plan quick() {
    return Plan{2000,
                500,
                3,
                3,
                500,
                1u << 20,
                2,
                2000,
                200,
                2,
                2000,
                1,
                {1, 2},
                std::chrono::milliseconds(200),
                std::chrono::milliseconds(100)};
  }
};

// The references that the ratios divide by.
struct Floors {
  // These stay 0 when the references section is left out. A ratio over one of them is then a
  // floating-point division by zero, which yields infinity or NaN instead of stopping the run.
  double spin = 0, spinThenBlock = 0, semaphore = 0, socket = 0, connector = 0;  // round trips, ns
  double memcpyRate = 0;                                                         // bytes per second
  double trueStart = 0;                                                          // ns
  double chunkedRate = 0;                                                        // bytes per second
};

void progress(const char* what) {
  std::fprintf(stderr, "measuring %s\n", what);
  std::fflush(stderr);
}

// Turns the time of one sample into a rate: 64 MiB (67108864 bytes) in 10 ms (1e7 ns) gives about
// 6.7e9 bytes per second. A time of zero or less gives 0, so a caller that divides by the result
// has to expect that.
double perSecond(double amount, double nanoseconds) {
  return nanoseconds <= 0 ? 0 : amount / (nanoseconds / 1e9);
}

// The shifts drop any remainder, so this suits whole units: 65536 gives "64 KiB" and 1u << 20
// gives "1 MiB", but one and a half MiB would also read "1 MiB", and anything under 1024 bytes "0
// KiB".
std::string megabytes(uint32_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

// Takes all samples first, then adds the rows, and last reduces each series to the median that
// later sections divide by. The table keeps the spread; the floors carry only the medians, so a
// few slow repetitions hardly move a ratio.
Floors measureReferences(const Plan& plan, ReportTable& table) {
  Floors floors;
  table.section("references: the machine's limits, same binary, same run");
  progress("the references");
  const SampleSet spin = spinRoundTrips(plan.spinTrips);
  // A quarter of the spinning trips: 50000 in the full plan, 500 in the quick one.
  const SampleSet spinThenBlock = spinThenBlockRoundTrips(plan.spinTrips / 4);
  const SampleSet semaphore = semaphoreRoundTrips(plan.blockingTrips);
  const SampleSet socket = unixSocketRoundTrips(plan.blockingTrips);
  const size_t copyBytes = plan.largeBytes;
  const SampleSet copies = memcpyCopies(copyBytes, plan.memcpyCopies);
  const SampleSet starts = trueStarts(plan.processStarts);
  // The 1 MiB segment is the size for which measureMessages prints its ratios to memcpy, so the
  // connector's own ratio below can be set beside them. Changing the size in one place only would
  // end that comparison.
  const SampleSet chunked = transportMessages(plan.largeBytes, 1u << 20, plan.largeRepetitions);
  // A status-only call's request is 36 bytes.
  const SampleSet connectorTrips = transportMessages(36, 1u << 20, plan.spinTrips / 4);
  table.add(Figure::latency("round trip, two processes spinning on a shared cache line", spin));
  table.add(Figure::latency("round trip, named semaphores, spin then block", spinThenBlock,
                            "spins " + std::to_string(kReferenceSpin.count()) + " us"));
  table.add(Figure::latency("round trip, named semaphores, blocking", semaphore));
  table.add(Figure::latency("round trip, Unix socket, 1 byte", socket));
  table.add(Figure::latency("round trip, the connector alone, 36 bytes and 1 back", connectorTrips,
                            "no protocol above it"));
  // The sample is a time in nanoseconds and the amount is what one sample moved; 1e9 then brings
  // bytes per second to GB/s. Figure::scaled below divides the sample itself, so 1e6 there turns
  // nanoseconds into milliseconds.
  table.add(Figure::rate("memcpy " + megabytes(plan.largeBytes), copies, static_cast<double>(copyBytes), 1e9,
                         "GB/s"));
  table.add(Figure::scaled("start and reap /bin/true", starts, 1e6, "ms"));
  table.add(Figure::rate("the connector alone, " + megabytes(plan.largeBytes) + " one way, 1 MiB segment",
                         chunked, static_cast<double>(plan.largeBytes), 1e9, "GB/s",
                         "two copies, no protocol"));
  floors.spin = spin.median();
  floors.spinThenBlock = spinThenBlock.median();
  floors.semaphore = semaphore.median();
  floors.socket = socket.median();
  floors.connector = connectorTrips.median();
  floors.memcpyRate = perSecond(static_cast<double>(copyBytes), copies.median());
  floors.trueStart = starts.median();
  floors.chunkedRate = perSecond(static_cast<double>(plan.largeBytes), chunked.median());
  // A share of plain memcpy speed: 1 would mean that the connector moves bytes as fast as a single
  // copy does.
  table.ratio("connector-64MiB-1MiB/memcpy", floors.chunkedRate / floors.memcpyRate);
  return floors;
}

void measureCalls(const Plan& plan, const Floors& floors, ReportTable& table) {
  table.section("(1) (2) (9) calls through the host session and the real remote");
  progress("(1) status-only calls");
  CallCost cost;
  // statusCalls returns the latencies and fills cost on the way, so cost means something only
  // after this call.
  const SampleSet status = statusCalls(plan.smallCalls, cost);
  progress("(2) nested calls");
  const SampleSet nested = nestedCalls(plan.smallCalls);
  progress("(9) the cost of an idle session");
  const IdleCost idle = idleCost(plan.idleDuration);
  table.add(Figure::latency("(1) status-only call", status));
  table.add(Figure::latency("(2) call with one nested service call", nested));
  table.add(Figure::single("(9) CPU per status-only call, host", cost.host / 1e3, "us"));
  table.add(Figure::single("(9) CPU per status-only call, remote", cost.remote / 1e3, "us"));
  // The idle figures are CPU nanoseconds per second of wall time: 50000 ns appear as 50 us/s.
  table.add(Figure::single("(9) CPU of an idle session, host", idle.cpu.host / 1e3, "us/s",
                           "per second of wall time"));
  table.add(Figure::single("(9) CPU of an idle session, remote", idle.cpu.remote / 1e3, "us/s",
                           "per second of wall time"));
  table.add(Figure::single("(9) wake-ups of an idle session, host", idle.hostWakeUps, "1/s",
                           "threads woken, the measuring one left out"));
  table.add(Figure::single("(9) wake-ups of an idle session, remote", idle.remoteWakeUps, "1/s"));
  // Each of these divides one median round trip by another, both in nanoseconds, so the result
  // says how many times longer the full call takes: 6000 ns over a floor of 1500 ns gives 4.
  table.ratio("small-call/spin", status.median() / floors.spin);
  table.ratio("small-call/spin-then-block", status.median() / floors.spinThenBlock);
  table.ratio("small-call/semaphore", status.median() / floors.semaphore);
  table.ratio("small-call/unix-socket", status.median() / floors.socket);
  table.ratio("small-call/connector", status.median() / floors.connector);
  table.ratio("nested-call/small-call", nested.median() / status.median());
  // CPU time of both ends over the wall time of one call. With 3000 ns in the host, 2000 ns in the
  // remote and a median of 5000 ns the ratio is 1, one processor kept busy; a value near 2 means
  // that both ends burn CPU for the whole call.
  table.ratio("small-call-cpu/call", (cost.host + cost.remote) / status.median());
}

void measureMessages(const Plan& plan, const Floors& floors, ReportTable& table) {
  table.section("(3) one " + megabytes(plan.largeBytes) +
                " message per call, main segment of the size shown");
  // Every size gets a row in the table, but only 1 MiB feeds the ratios. It has to stay in this
  // list: without it the two directional ratios vanish and the final one is printed as 0.
  const uint32_t segments[] = {64u << 10, 1u << 20, 16u << 20};
  double worstAtOneMiB = 0;
  for (const Direction direction : {Direction::kToRemote, Direction::kFromRemote}) {
    const bool toRemote = direction == Direction::kToRemote;
    for (const uint32_t segment : segments) {
      progress(toRemote ? "(3) messages to the remote" : "(3) messages from the remote");
      const SampleSet samples = largeMessages(direction, segment, plan.largeBytes, plan.largeRepetitions);
      const double rate = perSecond(static_cast<double>(plan.largeBytes), samples.median());
      table.add(Figure::rate(std::string("(3) ") + (toRemote ? "host -> remote" : "remote -> host") + ", " +
                                 megabytes(segment) + " segment",
                             samples, static_cast<double>(plan.largeBytes), 1e9, "GB/s"));
      if (segment == (1u << 20)) {
        table.ratio(std::string("64MiB-1MiB-") + (toRemote ? "to-remote" : "from-remote") + "/memcpy",
                    rate / floors.memcpyRate);
        const double share = rate / floors.memcpyRate;
        // Zero stands for "no share yet"; a plain std::min would hold on to that initial 0. With
        // 0.40 toward the remote and 0.35 back, the variable goes from 0 to 0.40 to 0.35, and the
        // slower direction is what the summary ratio reports.
        worstAtOneMiB = worstAtOneMiB == 0 ? share : std::min(worstAtOneMiB, share);
      }
    }
  }
  table.ratio("64MiB-1MiB/memcpy", worstAtOneMiB);
}

void measureRecords(const Plan& plan, ReportTable& table) {
  table.section("(4) (5) records, 10 columns of 16 B");
  // Only the row count is given; columns and width keep the defaults of RecordShape. The section
  // title spells those out as fixed text, so a change of the defaults needs a change there too.
  const RecordShape block{plan.blockRows};
  const RecordShape oneRow{plan.oneRowRows};
  progress("(4) iterator input");
  const SampleSet input = iteratorInput(block, false, plan.recordPasses);
  // The one-row passes use fewer rows, 5000 against 100000 in the full plan. Passes of different
  // length stay comparable because each is reported as values per second.
  const SampleSet inputOneRow = iteratorInput(oneRow, true, plan.recordPasses);
  progress("(5) bulk-fetch output");
  // The number is a count of values, not rows: at 10 columns, 2000 values let the bench module
  // deliver 200 rows per fetch. The next line passes the column count itself, the smallest count
  // with which the module delivers a row at all.
  const SampleSet output = bulkFetchOutput(block, 2000, plan.recordPasses);
  const SampleSet outputOneRow = bulkFetchOutput(oneRow, oneRow.columns, plan.recordPasses);
  const auto values = [](const RecordShape& shape) { return static_cast<double>(shape.values()); };
  const std::string rows = std::to_string(block.rows) + " rows per pass";
  const std::string oneRows = std::to_string(oneRow.rows) + " rows per pass";
  table.add(Figure::rate("(4) iterator input, default block", input, values(block), 1e6, "M values/s", rows));
  table.add(Figure::rate("(4) iterator input, one row per fetch", inputOneRow, values(oneRow), 1e6,
                         "M values/s", oneRows));
  table.add(Figure::rate("(5) bulk-fetch output, 2000 values per fetch", output, values(block), 1e6,
                         "M values/s", rows));
  table.add(Figure::rate("(5) bulk-fetch output, one row per fetch", outputOneRow, values(oneRow), 1e6,
                         "M values/s", oneRows));
  // Compares rates, not times, since the two passes move different amounts. One million values in
  // 50 ms are 20 M/s, 50000 values in 25 ms are 2 M/s, and the ratio is 10: how much fetching in
  // blocks gains.
  table.ratio("iterator/one-row",
              perSecond(values(block), input.median()) / perSecond(values(oneRow), inputOneRow.median()));
  table.ratio("bulk-fetch/one-row",
              perSecond(values(block), output.median()) / perSecond(values(oneRow), outputOneRow.median()));
}

void measureStartUp(const Plan& plan, const Floors& floors, ReportTable& table) {
  table.section("(6) (7) start-up and idle memory");
  progress("(6) start-up");
  const StartUps figures = startUps(plan.processStarts, std::chrono::milliseconds(20));
  table.add(
      Figure::scaled("(6) start-up to the reply of \"_define_target_library\"", figures.startUp, 1e6, "ms"));
  table.add(Figure::scaled("(7) idle resident memory of VornRemote", figures.residentBytes, kMiB, "MiB",
                           "module loaded"));
  table.ratio("start-up/true", figures.startUp.median() / floors.trueStart);
}

void measureRun(const Plan& plan, ReportTable& table) {
  table.section("(8) vorn-run against the same work in one process");
  progress("(8) writing the CSV input");
  // The input is prepared on construction, apart from the repetitions that measure() times.
  // measure() has to come before vornRun() and inProcess() are read below.
  RunComparison comparison(plan.runRows);
  progress("(8) vorn-run and the in-process run");
  comparison.measure(plan.runRepetitions);
  const std::string what = std::to_string(plan.runRows) + " rows x 10 columns, upper_columns";
  table.add(Figure::scaled("(8) vorn-run, " + what, comparison.vornRun().wall, 1e9, "s", "wall"));
  table.add(
      Figure::scaled("(8) the same work in one process", comparison.inProcess().wall, 1e9, "s", "wall"));
  table.add(Figure::scaled("(8) vorn-run, CPU", comparison.vornRun().cpu, 1e9, "s", "both processes"));
  table.add(Figure::scaled("(8) the same work in one process, CPU", comparison.inProcess().cpu, 1e9, "s"));
  // Wall time over wall time, so a value above 1 is what the second process costs. The CPU rows
  // above show whether that extra time is work or waiting.
  table.ratio("vorn-run/in-process",
              comparison.vornRun().wall.median() / comparison.inProcess().wall.median());
}

void measureConcurrency(const Plan& plan, ReportTable& table) {
  table.section("(10) status-only calls of many sessions at once, one thread each");
  // Overwritten in each round, so after the loop it holds the rate of the last session count, the
  // same count that is repeated without spinning.
  double spinning = 0;
  for (const size_t sessions : plan.sessionCounts) {
    progress(("(10) " + std::to_string(sessions) + " sessions").c_str());
    const SampleSet windows =
        concurrentCalls(sessions, plan.concurrentDuration, std::chrono::milliseconds(100));
    // A sample is the time per call across all sessions together, hence the amount of 1: a median
    // of 2000 ns is 500000 calls per second, shown as 500 k calls/s.
    table.add(Figure::rate("(10) " + std::to_string(sessions) + " sessions, all calls", windows, 1, 1e3,
                           "k calls/s", "100 ms windows"));
    spinning = perSecond(1, windows.median());
  }
  // The most sessions again with every wait blocking at once, at both ends: this process's own
  // waits through the budget's limits, the remotes' through the switch they inherit.
  const size_t most = plan.sessionCounts.back();
  progress(("(10) " + std::to_string(most) + " sessions, without spinning").c_str());
  ::setenv(Remote::SpinBudget::kSwitch, "0", 1);
  // A longest budget of zero leaves this process no time to spin. Both this and the environment
  // variable must be set before concurrentCalls starts its sessions, because a remote inherits the
  // environment only as it is started.
  Remote::SpinBudget::setLimitsForTesting(Remote::SpinBudget::kShortest, std::chrono::nanoseconds(0));
  const SampleSet blocking = concurrentCalls(most, plan.concurrentDuration, std::chrono::milliseconds(100));
  // Puts the normal limits back, so that the recording section, which runs later in the same
  // process, is measured with spinning again.
  Remote::SpinBudget::setLimitsForTesting(Remote::SpinBudget::kShortest, Remote::SpinBudget::kLongest);
  ::unsetenv(Remote::SpinBudget::kSwitch);
  table.add(Figure::rate("(10) " + std::to_string(most) + " sessions, all calls, no spinning", blocking, 1,
                         1e3, "k calls/s", "VORN_SPIN=0 at both ends"));
  // Above 1, spinning gives more calls per second at this session count; below 1, the spinning
  // threads take processor time that the others need.
  table.ratio(std::to_string(most) + "-sessions-spinning/blocking",
              spinning / perSecond(1, blocking.median()));
}

void measureRecording(const Plan& plan, ReportTable& table) {
  table.section("(11) recording a session (SessionOptions::record) into a file of the temporary folder");
  progress("(11) status-only calls and bulk-fetch output, recorded and not");
  const RecordShape block{plan.blockRows};
  // The recorded and the plain series come from the same call with the same amounts, so their
  // medians can be divided directly.
  const RecordingFigures figures = recordingFigures(plan.smallCalls, block, plan.recordPasses);
  const double values = static_cast<double>(block.values());
  const std::string rows = std::to_string(block.rows) + " rows x 10 columns of 16 B per pass";
  table.add(Figure::latency("(11) status-only call, not recorded", figures.statusPlain));
  table.add(Figure::latency("(11) status-only call, recorded", figures.statusRecorded));
  table.add(Figure::rate("(11) bulk-fetch output, 2000 values per fetch, not recorded", figures.fetchPlain,
                         values, 1e6, "M values/s", rows));
  table.add(Figure::rate("(11) bulk-fetch output, 2000 values per fetch, recorded", figures.fetchRecorded,
                         values, 1e6, "M values/s", rows));
  // These two ratios divide times, recorded over plain, so above 1 means that recording slows the
  // call. That is the reverse of the record ratios in measureRecords, which divide rates and where
  // a larger value is better.
  table.ratio("recording/small-call", figures.statusRecorded.median() / figures.statusPlain.median());
  table.ratio("recording/bulk-fetch", figures.fetchRecorded.median() / figures.fetchPlain.median());
}

// MemTotal of /proc/meminfo, in GiB.
std::string memoryTotal() {
  // A file that cannot be opened makes the first getline fail, and the answer is "unknown" instead
  // of an error.
  std::ifstream info("/proc/meminfo");
  std::string line;
  while (std::getline(info, line)) {
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kib) == 1) {
      char text[32];
      // The kernel reports KiB, so two divisions by 1024 give GiB: 16384000 kB becomes "15.6 GiB".
      std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(kib) / (1024.0 * 1024.0));
      return text;
    }
  }
  return "unknown";
}

std::string cpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The + 2 skips the colon and the blank after it. The first processor's line is taken for the
    // whole machine, and where /proc/cpuinfo has no such line the answer is "unknown".
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

std::string loadAverage() {
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  // Only the first three fields are read, the averages over 1, 5 and 15 minutes; the rest of the
  // line is ignored. If the file cannot be read the strings stay empty and the note holds just the
  // blanks.
  load >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    // The commas at both ends let wanted() match whole names: "calls,run" is kept as ",calls,run,"
    // and searched for ",run,". A second --only replaces the first, an --only without a value is
    // ignored, and a misspelt name simply selects nothing.
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
  }
  const auto wanted = [&](const char* section) {
    return only.empty() || only.find("," + std::string(section) + ",") != std::string::npos;
  };
  const Plan plan = quick ? Plan::quick() : Plan::full();
  ReportTable table;
  table.note("machine: " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs online, " + cpuModel() +
             ", " + memoryTotal() + " of memory");
  table.note("load average at the start: " + loadAverage());
  try {
    // The references come first, while this process has no other thread: they fork.
    const Floors floors = wanted("references") ? measureReferences(plan, table) : Floors{};
    if (wanted("calls")) measureCalls(plan, floors, table);
    if (wanted("messages")) measureMessages(plan, floors, table);
    if (wanted("records")) measureRecords(plan, table);
    if (wanted("startup")) measureStartUp(plan, floors, table);
    if (wanted("run")) measureRun(plan, table);
    if (wanted("concurrency")) measureConcurrency(plan, table);
    if (wanted("recording")) measureRecording(plan, table);
  } catch (const std::exception& e) {
    // The table is otherwise printed only at the very end, so a failing section would take the
    // finished ones with it. Printing here keeps every row added so far, and the exit status of 1
    // still marks the run as failed.
    std::fprintf(stderr, "vorn_fast_path_report: %s\n", e.what());
    table.print(stdout);
    return 1;
  }
  table.note("load average at the end: " + loadAverage());
  table.print(stdout);
  return 0;
}
