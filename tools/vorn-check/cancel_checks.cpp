// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// cancel: vorn_component_cancelExecution from another thread before, during and right after an
// execution, and after the component is gone. During an execution the input never ends by itself,
// so only a module that honours the cancellation gets its execution to end; one that does not is
// stopped by ending its input after a grace period, and fails.

#include <atomic>
#include <chrono>
#include <exception>
#include <random>
#include <thread>

#include <vorn/module.h>

#include "base/scope_exit.h"
#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kCancelGrace{5000};
constexpr char kCancel[] = "vorn_component_cancelExecution";

// The cancellation, made on a thread of its own as a host's would be; its failure is raised here.
CallResult cancelFromAnotherThread(ModuleDriver& driver, const std::string& with) {
  CallResult result;
  std::exception_ptr failure;
  std::thread canceller([&] {
    try {
      result = driver.call(kCancel, with, [&] { return driver.session().cancelExecution(); });
    } catch (...) {
      failure = std::current_exception();
    }
  });
  canceller.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

// A cancellation that came while no execution ran may cut the next execution short (a module keeps
// its flag until an execution ends, so that one arriving just before beginExecution is not lost);
// the execution after that one must be whole again.
void requireComplete(CheckContext& context, ModuleDriver& driver, const Rows& reference,
                     const std::string& after, bool pending) {
  driver.services().restartInput();
  if (pending) driver.execute();
  const Output output = driver.execute();
  const std::string difference = outputDifference(output.rows, reference);
  if (!difference.empty()) {
    context.fail(Failure{
        "vorn_component_bulkFetch",
        std::string(pending ? "the second execution" : "the execution") + " after a cancellation " + after,
        "the output is not the whole output: " + difference});
  }
}

void cancelBefore(CheckContext& context, const Rows& reference, uint64_t variant) {
  std::unique_ptr<ModuleDriver> driver = context.start(nullptr, variant);
  driver->prepare();
  cancelFromAnotherThread(*driver, "after configure, before beginExecution");
  requireComplete(context, *driver, reference, "that came before an execution", true);
  driver->finish();
}

void cancelDuring(CheckContext& context, const Rows& reference, uint64_t variant) {
  std::unique_ptr<ModuleDriver> driver = context.start(nullptr, variant);
  driver->prepare();
  CheckServices& services = driver->services();
  services.setEndless(true);
  std::mt19937_64 random(context.seed(variant));
  const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random));
  const std::chrono::milliseconds grace = std::min(kCancelGrace, context.setup().deadline / 2);

  std::atomic<bool> over{false};
  bool ignored = false;
  uint64_t rowsAtCancel = 0;
  std::exception_ptr failure;
  std::thread canceller([&] {
    try {
      // Once the execution reads its input (or is over without reading any).
      const Clock::time_point giveUp = Clock::now() + context.setup().deadline;
      while (services.rowsServed() == 0 && !over && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(delay);
      if (over) return;
      rowsAtCancel = services.rowsServed();
      driver->call(kCancel, "during the execution", [&] { return driver->session().cancelExecution(); });
      const Clock::time_point answered = Clock::now();
      while (!over && Clock::now() - answered < grace)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!over) {
        ignored = true;
        services.stopFeeding();
      }
    } catch (...) {
      failure = std::current_exception();
      services.stopFeeding();
    }
  });
  {
    const Remote::ScopeExit stopCanceller([&] {
      over = true;
      canceller.join();
    });
    driver->begin();
    driver->read(kOrdinaryFetchCount, false);
    driver->end();
  }
  if (failure) std::rethrow_exception(failure);
  if (ignored) {
    throw CheckFailed(
        Failure{kCancel, "during the execution, after " + std::to_string(rowsAtCancel) + " input rows",
                "the execution went on for " + std::to_string(grace.count() / 1000.0).substr(0, 4) +
                    " s after the cancellation had been answered (" +
                    std::to_string(services.rowsServed() - rowsAtCancel) +
                    " input rows more) and ended only when its input did: the module ignores "
                    "vorn_component_cancelExecution"});
  }
  requireComplete(context, *driver, reference, "during an execution", false);
  driver->finish();
}

void cancelAfter(CheckContext& context, const Rows& reference, uint64_t variant) {
  std::unique_ptr<ModuleDriver> driver = context.start(nullptr, variant);
  driver->prepare();
  driver->execute();
  cancelFromAnotherThread(*driver, "right after endExecution");
  requireComplete(context, *driver, reference, "that came right after an execution", true);
  driver->destroy();
  // No component: the program answers without the module, which must not notice.
  cancelFromAnotherThread(*driver, "after vorn_destroy_component");
  driver->finish();
}

}  // namespace

void checkCancel(CheckContext& context) {
  Rows reference;
  if (!context.attempt([&] { reference = context.ordinaryOutput(); })) return;
  uint64_t variant = 0;
  for (int round = 0; round < context.plan().repetitions; ++round) {
    context.attempt([&] { cancelBefore(context, reference, ++variant); });
    // One module that ignores cancellations is enough to see; the grace period need not pass again.
    if (!context.attempt([&] { cancelDuring(context, reference, ++variant); })) {
      context.attempt([&] { cancelAfter(context, reference, ++variant); });
      return;
    }
    context.attempt([&] { cancelAfter(context, reference, ++variant); });
  }
}

}  // namespace vorn
