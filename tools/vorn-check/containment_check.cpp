// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// containment: what the module reached outside itself during one whole run, as the checking
// remote's system-call watch saw it. It informs; it fails only for the kinds the author forbade.

#include <filesystem>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"
#include "vorn-check/reach_summary.h"

namespace vorn {

void checkContainment(CheckContext& context) {
  std::unique_ptr<ModuleDriver> driver = context.start();
  if (!driver->checking()) {
    driver->finish();
    context.skip("the remote has no checking mode, which this check needs (_check_begin was not understood)");
  }
  driver->prepare();
  driver->execute();
  driver->destroy();
  const RemoteFacts facts = *driver->facts();
  driver->finish();
  if (facts.watch != "on") {
    // Nothing to report: a note says so; only a forbidding run, which cannot be kept, is skipped.
    const std::string why = "the remote did not watch the module's system calls: " +
                            (facts.watch.empty() ? std::string("it does not say why") : facts.watch);
    if (!context.setup().forbidden.empty()) context.skip(why);
    context.note(why);
    return;
  }
  const std::string folder = std::filesystem::path(context.setup().module).parent_path().string();
  const ReachSummary summary = ReachSummary::of(facts, folder, context.setup().forbidden);
  for (const Failure& failure : summary.failures) context.fail(failure);
  context.note(summary.note);
}

}  // namespace vorn
