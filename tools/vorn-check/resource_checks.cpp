// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// threads, resources and time: what the module does to the process it runs in, as the checking
// remote sees it (refused calls, heap in use, descriptors, threads), and how long its calls take.

#include <chrono>
#include <cstdio>
#include <thread>

#include <vorn/module.h>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

// Heap growth that is not a leak: the allocator's own bookkeeping settles within a few pages.
constexpr int64_t kHeapSlack = 16 * 1024;
// These first executions stay out of the heap and descriptor comparison, so what a module sets up
// once and then keeps is not counted as growth.
constexpr int kWarmUpExecutions = 10;
constexpr size_t kResourceInputRows = 20;
constexpr std::chrono::milliseconds kThreadsSettle{2000};

// Both callers dereference facts() without testing it, so they start through here, where the
// session goes on only as a checking one; otherwise it is finished before the skip is reported.
std::unique_ptr<ModuleDriver> checkingDriver(CheckContext& context, const InputTable* input = nullptr) {
  std::unique_ptr<ModuleDriver> driver = context.start(input);
  if (!driver->checking()) {
    driver->finish();
    context.skip("the remote has no checking mode, which this check needs (_check_begin was not understood)");
  }
  return driver;
}

// An entry missing from the list counts as 0, so the first refusal of an entry shows up as an
// increase like any later one.
uint64_t refusedCount(const RemoteFacts& facts, const std::string& entry) {
  for (const auto& [name, count] : facts.refused) {
    if (name == entry) return count;
  }
  return 0;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", value);
  return text;
}

}  // namespace

// Each stage runs one part of the component's life and then reads the refused counts, which add up
// over the session; the difference from the previous reading ties a refusal to the stage in which
// it was counted.
void checkThreads(CheckContext& context) {
  std::unique_ptr<ModuleDriver> driver = checkingDriver(context);
  RemoteFacts before = *driver->facts();
  const auto stage = [&](const std::string& name, const std::function<void()>& step) {
    step();
    const RemoteFacts after = *driver->facts();
    for (const auto& [entry, count] : after.refused) {
      // With 2 refusals before the stage and 5 after it, 3 are reported. The subtraction is
      // unsigned and relies on the counts never falling.
      const uint64_t added = count - refusedCount(before, entry);
      if (added == 0) continue;
      context.fail(
          Failure{entry, "from a thread of the module, " + name,
                  "called " + std::to_string(added) + (added == 1 ? " time" : " times") +
                      " from a thread that is not serving the module's call; the program refused it "
                      "with 25 (VORN_RESULT_WRONG_THREAD). Main-channel services may be called only on "
                      "the thread of the call in progress; Report and Send from any thread"});
    }
    // Moves the baseline on, or every later stage would report the same refusals again.
    before = after;
  };
  LoadResult loaded;
  stage("while loading and initialising", [&] {
    // Kept outside the lambda because supportsInteraction decides below whether there is an
    // interaction stage at all.
    loaded = driver->load();
    driver->initialise();
  });
  stage("while creating and configuring the component", [&] {
    driver->create();
    driver->configure();
  });
  stage("during an execution", [&] { driver->execute(); });
  if (loaded.supportsInteraction) {
    stage("during an interaction", [&] {
      driver->call("vorn_component_beginInteraction", "",
                   [&] { return driver->session().beginInteraction(kChannelHandle); });
      driver->call("vorn_component_request", "\"help\"", [&] { return driver->session().request("help"); });
      driver->call("vorn_component_endInteraction", "", [&] { return driver->session().endInteraction(); });
    });
  }
  stage("while destroying the component", [&] { driver->destroy(); });
  driver->finish();
}

// Works from four readings: `initial` before the component exists, `warm` after the warm-up, `end`
// after the last execution and `after` once the component is destroyed. Heap and descriptors
// compare warm with end, threads compare initial with after.
void checkResources(CheckContext& context) {
  const InputTable input =
      context.setup().input.resized(std::min(context.setup().input.rows.size(), kResourceInputRows));
  std::unique_ptr<ModuleDriver> driver = checkingDriver(context, &input);
  // At least 11 executions, so `measured` is at least 1 and can be divided by: a plan of 5 runs 11
  // and measures 1, a plan of 100 measures 90.
  const int executions = std::max(context.plan().executions, kWarmUpExecutions + 1);
  driver->load();
  driver->initialise();
  // Read after initialising, so threads the module starts before it has a component belong to the
  // baseline and are not blamed on the component.
  const RemoteFacts initial = *driver->facts();
  driver->create();
  driver->configure();
  for (int i = 0; i < kWarmUpExecutions; ++i) driver->execute();
  const RemoteFacts warm = *driver->facts();
  for (int i = kWarmUpExecutions; i < executions; ++i) driver->execute();
  const RemoteFacts end = *driver->facts();
  const int measured = executions - kWarmUpExecutions;
  const std::string with = std::to_string(executions) + " executions of one component, " +
                           std::to_string(input.rows.size()) + " input rows each";

  // Signed, since the heap may also shrink between the readings and an unsigned difference would
  // wrap to a huge growth.
  const int64_t growth = static_cast<int64_t>(end.heapInUse) - static_cast<int64_t>(warm.heapInUse);
  // Growth of exactly 16384 bytes still passes. 90000 bytes over 90 executions fail and are
  // reported as 1000 bytes per execution.
  if (growth > kHeapSlack) {
    context.fail(Failure{"vorn_component_beginExecution", with,
                         "heap in use inside the remote grew by " + std::to_string(growth) +
                             " bytes over the last " + std::to_string(measured) + " executions (" +
                             std::to_string(growth / measured) +
                             " bytes per execution): memory is kept that is never released"});
  }
  // Descriptors get no slack: a single one more than after the warm-up fails.
  if (end.descriptors > warm.descriptors) {
    context.fail(Failure{"vorn_component_beginExecution", with,
                         std::to_string(end.descriptors - warm.descriptors) +
                             " more open descriptors after " + std::to_string(measured) + " executions (" +
                             std::to_string(warm.descriptors) + " -> " + std::to_string(end.descriptors) +
                             ")"});
  }
  context.note("heap " + std::to_string(warm.heapInUse) + " -> " + std::to_string(end.heapInUse) +
               " bytes over " + std::to_string(measured) + " executions");

  driver->destroy();
  // A thread that is told to end at the destruction may take a moment to be gone.
  RemoteFacts after = *driver->facts();
  // The steady clock keeps the two-second limit independent of changes to the system time; with 20
  // ms between readings the loop makes about 100 at most.
  const auto giveUp = std::chrono::steady_clock::now() + kThreadsSettle;
  while (after.threads > initial.threads && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = *driver->facts();
  }
  // Threads are compared by number alone: 4 before the component and 6 after it are reported as 2
  // still running.
  if (after.threads > initial.threads) {
    context.fail(Failure{"vorn_destroy_component", "after " + with,
                         std::to_string(after.threads - initial.threads) +
                             " threads of the module still run after its component was destroyed (" +
                             std::to_string(initial.threads) + " before the component, " +
                             std::to_string(after.threads) + " after)"});
  }
  driver->finish();
}

// Sets no limit of its own: it runs one plain execution, then notes the slowest calls in the
// context's log, each with the check it was logged under.
void checkTime(CheckContext& context) {
  std::unique_ptr<ModuleDriver> driver = context.start();
  driver->prepare();
  driver->execute();
  driver->finish();
  std::string slowest;
  for (const TimedCall& call : context.log().slowest(5)) {
    slowest +=
        (slowest.empty() ? "" : ", ") + call.call + " " + seconds(call.seconds) + " (" + call.check + ")";
  }
  context.note("slowest calls: " + slowest);
}

}  // namespace vorn
