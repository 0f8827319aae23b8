// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// lifecycle: the whole order of calls again and again in one process, and the legal orders a host
// may take beside the ordinary one.

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

void compare(CheckContext& context, const Rows& got, const Rows& expected, const std::string& call,
             const std::string& with) {
  const std::string difference = outputDifference(got, expected);
  if (!difference.empty()) {
    context.fail(Failure{call, with, "the output differs from the first run's: " + difference});
  }
}

}  // namespace

void checkLifecycle(CheckContext& context) {
  const int cycles = context.plan().cycles;
  Rows reference;
  if (!context.attempt([&] { reference = context.ordinaryOutput(); })) return;

  // Whole cycles in one process: create, configure, execute, destroy, and again.
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->load();
    driver->initialise();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      driver->create();
      driver->configure();
      const Output output = driver->execute();
      compare(context, output.rows, reference, "vorn_component_bulkFetch",
              "cycle " + std::to_string(cycle) + " of " + std::to_string(cycles) + " in one process");
      driver->destroy();
    }
    driver->finish();
  });

  // Components that come and go without an execution, one right after its creation.
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->load();
    driver->initialise();
    for (int cycle = 0; cycle < cycles; ++cycle) {
      driver->create();
      if (cycle % 2 == 1) driver->configure();
      driver->destroy();
    }
    driver->finish();
  });

  // Configure twice, then several executions of one component.
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->prepare();
    driver->configure();
    for (int execution = 1; execution <= 2; ++execution) {
      const Output output = driver->execute();
      compare(context, output.rows, reference, "vorn_component_bulkFetch",
              "execution " + std::to_string(execution) + " after configuring twice");
    }
    driver->finish();
  });

  // An execution that ends before its output has been read; the next one is whole.
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->prepare();
    driver->begin();
    driver->end();
    const Output output = driver->execute();
    compare(context, output.rows, reference, "vorn_component_bulkFetch",
            "the execution after one that ended unread");
    driver->finish();
  });

  // No destroy at all: TERMINATE with a live component still ends the remote in order.
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->prepare();
    driver->execute();
    const int status = driver->call("TERMINATE", "with the component still alive",
                                    [&] { return driver->session().terminate(); });
    if (status != 0) {
      context.fail(
          Failure{"TERMINATE", "with the component still alive",
                  "the remote process ended with status " + std::to_string(status) + ", 0 expected"});
    }
  });
}

}  // namespace vorn
