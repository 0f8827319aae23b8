// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// buffers: every operation that writes into a caller's buffer, at the capacities where a module
// goes wrong: 0, 1, one short of its text, and exactly its text. In the checking remote each
// buffer ends at an inaccessible page, so a write past the capacity ends the remote at once.

#include <set>

#include <vorn/module.h>

#include "protocol/message_catalogue.h"
#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

namespace calls = Remote::calls;

constexpr uint32_t kLargeCapacity = 64 * 1024;

struct BufferOperation {
  const char* name;
  // Where the component must be for the call to mean anything.
  enum class Stage { kLoaded, kConfigured, kInteracting } stage;
  BufferResult (*ask)(HostSession& session, uint32_t capacity);
};

const BufferOperation kOperations[] = {
    {calls::GetModuleInformation::name, BufferOperation::Stage::kLoaded,
     [](HostSession& s, uint32_t c) { return s.getModuleInformation(c); }},
    {calls::GetDataModel::name, BufferOperation::Stage::kConfigured,
     [](HostSession& s, uint32_t c) { return s.getDataModel(0, c); }},
    {calls::GetExecutionRequirements::name, BufferOperation::Stage::kConfigured,
     [](HostSession& s, uint32_t c) { return s.getExecutionRequirements(c); }},
    {calls::GetSQLGeneration::name, BufferOperation::Stage::kConfigured,
     [](HostSession& s, uint32_t c) { return s.getSQLGeneration(c); }},
    {calls::GetCatalogueInformation::name, BufferOperation::Stage::kConfigured,
     [](HostSession& s, uint32_t c) { return s.getCatalogueInformation("", c); }},
    {calls::GetErrorDetail::name, BufferOperation::Stage::kConfigured,
     [](HostSession& s, uint32_t c) { return s.getErrorDetail(c); }},
    {calls::GetRequestReply::name, BufferOperation::Stage::kInteracting,
     [](HostSession& s, uint32_t c) { return s.getRequestReply(c); }},
};

// Brings a fresh module to the operation's stage; false when the module cannot get there (no
// interaction).
bool reach(ModuleDriver& driver, const BufferOperation& operation) {
  const LoadResult loaded = driver.load();
  if (operation.stage == BufferOperation::Stage::kLoaded) return true;
  driver.initialise();
  driver.create();
  driver.configure();
  if (operation.stage == BufferOperation::Stage::kConfigured) return true;
  if (!loaded.supportsInteraction) return false;
  const CallResult begun = driver.call(calls::BeginInteraction::name, "",
                                       [&] { return driver.session().beginInteraction(kChannelHandle); });
  driver.requireOk(calls::BeginInteraction::name, "", begun.result);
  // Any request has a reply, if only one that says it was not understood.
  driver.call(calls::Request::name, "\"help\"", [&] { return driver.session().request("help"); });
  return true;
}

void checkOperation(CheckContext& context, const BufferOperation& operation, bool& guarded) {
  std::unique_ptr<ModuleDriver> driver = context.start();
  guarded = driver->checking();
  if (!reach(*driver, operation)) {
    driver->finish();
    return;
  }
  const std::string name = operation.name;
  BufferResult whole = driver->call(name, "capacity " + std::to_string(kLargeCapacity),
                                    [&] { return operation.ask(driver->session(), kLargeCapacity); });
  if (whole.result != VORN_RESULT_OK && whole.size > kLargeCapacity) {
    const uint32_t needed = whole.size;
    whole = driver->call(name, "capacity " + std::to_string(needed),
                         [&] { return operation.ask(driver->session(), needed); });
  }
  // Not offered, or nothing to say at this stage: there is no text to hold to its size.
  if (whole.result != VORN_RESULT_OK) {
    driver->finish();
    return;
  }
  const uint32_t size = whole.size;
  if (whole.bytes.size() != size) {
    context.fail(Failure{name, "capacity " + std::to_string(kLargeCapacity),
                         "answered 0 with size " + std::to_string(size) + " but " +
                             std::to_string(whole.bytes.size()) + " bytes"});
  }
  std::set<uint32_t> capacities{0, 1, size > 0 ? size - 1 : 0, size};
  for (const uint32_t capacity : capacities) {
    if (capacity > size) continue;
    const std::string with =
        "capacity " + std::to_string(capacity) + " for a text of " + std::to_string(size) + " bytes";
    const BufferResult got =
        driver->call(name, with, [&] { return operation.ask(driver->session(), capacity); });
    if (capacity < size) {
      if (got.result == VORN_RESULT_OK) {
        context.fail(Failure{name, with,
                             "answered 0: a text that does not fit must be answered with a non-zero result "
                             "(VORN_RESULT_BUFFER_TOO_SMALL) and the size it needs"});
      } else if (got.size != size) {
        context.fail(Failure{name, with,
                             "answered " + std::to_string(got.result) + " with size " +
                                 std::to_string(got.size) + "; the size must say what the text needs (" +
                                 std::to_string(size) + ")"});
      }
    } else if (got.result != VORN_RESULT_OK || got.bytes != whole.bytes) {
      context.fail(Failure{name, with,
                           got.result != VORN_RESULT_OK
                               ? "answered " + std::to_string(got.result) + " although the text fits exactly"
                               : "the text at its exact size differs from the one at a large capacity"});
    }
  }
  driver->finish();
}

}  // namespace

void checkBuffers(CheckContext& context) {
  bool guarded = false;
  for (const BufferOperation& operation : kOperations) {
    // Each in a fresh remote: a module that wrote past one buffer is still asked about the others.
    context.attempt([&] { checkOperation(context, operation, guarded); });
  }
  if (!guarded) {
    context.note("the remote has no checking mode: a write past the capacity is not caught where it happens");
  }
}

}  // namespace vorn
