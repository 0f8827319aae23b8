// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// records-in and bulk-edges: the output of a module must not depend on how its input arrives nor
// on how its output is read.

#include <set>

#include <vorn/module.h>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

// The values the remote asks per input fetch: its blocks hold this many values of whole rows.
constexpr uint32_t kRemoteFetchBlock = 2000;

// Runs `body`; a failure it raises says, before anything else, which input it had.
bool attemptWith(CheckContext& context, const std::string& input, const std::function<void()>& body) {
  // Only CheckFailed is turned into a recorded failure; any other exception passes through to the
  // caller. Returning false lets the caller stop when later steps need what `body` was to produce.
  try {
    body();
    return true;
  } catch (const CheckFailed& failed) {
    Failure failure = failed.failure();
    // With input "count 7", a failure that had "x" now has "count 7; x", and one that had nothing
    // has just "count 7".
    failure.with = input + (failure.with.empty() ? "" : "; " + failure.with);
    context.fail(std::move(failure));
    return false;
  }
}

Rows runWith(CheckContext& context, const InputTable& input, BlockPattern pattern, uint64_t variant) {
  std::unique_ptr<ModuleDriver> driver = context.start(&input, variant);
  // The pattern is set before prepare(), so it is in place before the module is loaded and asks
  // for input. Each run starts its own driver, which keeps one run's module state out of the next.
  driver->services().setPattern(pattern);
  driver->prepare();
  Output output = driver->execute();
  driver->finish();
  return std::move(output.rows);
}

// The same input in full blocks, in one-row blocks and in blocks of random sizes.
void compareBlockings(CheckContext& context, const InputTable& input, const std::string& label,
                      uint64_t& variant) {
  Rows reference;
  if (!attemptWith(context, label + " in full blocks",
                   [&] { reference = runWith(context, input, BlockPattern::kFull, ++variant); })) {
    // Without a reference there is nothing to compare with, and the failure is already recorded.
    return;
  }
  std::vector<BlockPattern> patterns{BlockPattern::kOneRow};
  // The one-row pattern runs once, the random one as often as the plan says: 3 repetitions make 4
  // comparisons after the reference run.
  for (int i = 0; i < context.plan().repetitions; ++i) patterns.push_back(BlockPattern::kRandom);
  for (const BlockPattern pattern : patterns) {
    // Each run takes the next variant number, so repeated random runs do not share one.
    const uint64_t seed = ++variant;
    const std::string with = label + " in " + blockPatternName(pattern);
    attemptWith(context, with, [&] {
      const Rows got = runWith(context, input, pattern, seed);
      const std::string difference = outputDifference(got, reference);
      if (!difference.empty()) {
        // Thrown rather than recorded here, so that attemptWith adds the input's label; the loop
        // then goes on with the next pattern.
        throw CheckFailed(
            Failure{"vorn_component_bulkFetch", "",
                    "the output differs from the one with the input in full blocks: " + difference});
      }
    });
  }
}

}  // namespace

void checkRecordsIn(CheckContext& context) {
  const CheckSetup& setup = context.setup();
  const uint32_t width = setup.input.width();
  // Rows per block, never below 1: width 3 gives 666, a width above 2000 would divide to 0, and
  // width 0 must not divide at all.
  const size_t block = width == 0 ? 1 : std::max<size_t>(1, kRemoteFetchBlock / width);
  // Sizes on both sides of a block's edge, and one that needs a fourth block. For 666 rows per
  // block these are 0, 1, 665, 666, 667 and 1999; the set drops repeats, so a block of 1 leaves 0,
  // 1, 2 and 4.
  const std::set<size_t> sizes{0, 1, block - 1, block, block + 1, 3 * block + 1};
  uint64_t variant = 0;
  for (const size_t rows : sizes) {
    // An input without rows is tried only at size 0.
    if (rows > 0 && setup.input.rows.empty()) continue;
    const InputTable input =
        setup.syntheticInput ? syntheticInput(context.seed(1000 + rows), rows) : setup.input.resized(rows);
    compareBlockings(context, input,
                     std::to_string(rows) + " input rows (a block holds " + std::to_string(block) + ")",
                     variant);
  }
  if (setup.input.rows.empty()) return;
  // One row more than a block holds, so these inputs cross a block's edge too. Nulls and empty
  // strings run separately because they are different values.
  const InputTable shape = setup.input.resized(block + 1);
  compareBlockings(context, shape.allNull(), std::to_string(block + 1) + " input rows of null values",
                   variant);
  compareBlockings(context, shape.allEmpty(), std::to_string(block + 1) + " input rows of empty strings",
                   variant);
}

void checkBulkEdges(CheckContext& context) {
  Rows reference;
  // Every comparison below needs this output, so the check ends when it cannot be had.
  if (!context.attempt([&] { reference = context.ordinaryOutput(); })) return;
  const std::string ordinary = "the output read with count " + std::to_string(kOrdinaryFetchCount);
  // Counts are values, not rows: 1 is less than a row of two columns, 1999 is one below the
  // ordinary 2000, and 100000 is fifty times it.
  for (const uint32_t count : {1u, 7u, 1999u, 100000u}) {
    attemptWith(context, "count " + std::to_string(count), [&] {
      // A driver is dead once its session breaks, so each count starts another one and a failure
      // leaves the remaining counts to be tried.
      std::unique_ptr<ModuleDriver> driver = context.start();
      driver->prepare();
      driver->begin();
      const Output output = driver->read(count);
      driver->end();
      driver->finish();
      const std::string difference = outputDifference(output.rows, reference);
      if (!difference.empty()) {
        throw CheckFailed(Failure{"vorn_component_bulkFetch", "",
                                  "the output differs from " + ordinary + ": " + difference});
      }
    });
  }
  attemptWith(context, "row by row", [&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->prepare();
    // Asked after prepare(), since the offered operations describe a loaded module.
    const std::optional<RemoteFacts> facts = driver->facts();
    const std::optional<std::vector<std::string>> columns = driver->outputColumns();
    if (!facts || !facts->offers("vorn_component_nextRecord") ||
        !facts->offers("vorn_component_getRecordValue")) {
      context.note(facts ? "the module offers no row-by-row pair"
                         : "row by row not tried: the remote cannot tell "
                           "whether the module offers it");
      // The skipped paths still finish the driver, so a remote that ends badly fails the check
      // even here.
      driver->finish();
      return;
    }
    if (!columns) {
      context.note(
          "row by row not tried: the module gives no output data model, so the rows' width is unknown");
      driver->finish();
      return;
    }
    driver->begin();
    // The model's column count serves as the row width, which is why a missing model ends the
    // attempt above.
    const Output output = driver->readRowByRow(static_cast<uint32_t>(columns->size()));
    driver->end();
    driver->finish();
    const std::string difference = outputDifference(output.rows, reference);
    if (!difference.empty()) {
      throw CheckFailed(Failure{"vorn_component_getRecordValue", "",
                                "the output row by row differs from " + ordinary + ": " + difference});
    }
  });
}

}  // namespace vorn
