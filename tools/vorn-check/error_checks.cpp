// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// errors: calls a host may make in the wrong state, and host services that fail. Whatever the
// module answers, a non-zero result needs an error detail, and nothing may crash.

#include <vorn/module.h>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_context.h"

namespace vorn {
namespace {

// Results that need no detail: the program's own answers, "ask again for one row", "no row".
bool needsDetail(uint32_t result) {
  return result != VORN_RESULT_OK && result != VORN_RESULT_NOT_PROVIDED &&
         result != VORN_RESULT_ONE_ROW_PER_FETCH && result != VORN_RESULT_NO_ROW &&
         result != VORN_RESULT_WRONG_THREAD && result != VORN_RESULT_NO_HANDLER;
}

// A failing result must be explained.
void requireDetail(CheckContext& context, ModuleDriver& driver, const std::string& call,
                   const std::string& with, uint32_t result) {
  if (!needsDetail(result)) return;
  uint32_t detailResult = 0;
  const std::string detail = driver.errorDetail(&detailResult);
  if (detailResult == VORN_RESULT_NOT_PROVIDED) {
    context.fail(Failure{call, with,
                         "answered " + std::to_string(result) +
                             ", and the module offers no vorn_component_getErrorDetail to say why"});
  } else if (detail.empty()) {
    context.fail(Failure{call, with,
                         "answered " + std::to_string(result) +
                             " without an error detail: vorn_component_getErrorDetail gives an empty text"});
  }
}

// A call in a state where a module may well refuse it.
void outOfOrder(CheckContext& context, const char* call, const std::string& with,
                const std::function<void(ModuleDriver&)>& reach,
                const std::function<uint32_t(HostSession&)>& make) {
  // Each case gets a driver of its own, so the state one wrong call leaves behind cannot affect
  // the next case. A module that accepts the call passes as well: VORN_RESULT_OK needs no detail.
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->load();
    driver->initialise();
    driver->create();
    reach(*driver);
    const uint32_t result = driver->call(call, with, [&] { return make(driver->session()); });
    requireDetail(context, *driver, call, with, result);
    driver->finish();
  });
}

// configure (or the execution) while host services fail; a non-zero result needs a detail.
void failingService(CheckContext& context, const std::string& with,
                    const std::function<void(CheckServices&)>& arrange, bool execute) {
  context.attempt([&] {
    std::unique_ptr<ModuleDriver> driver = context.start();
    driver->load();
    driver->initialise();
    driver->create();
    if (!execute) arrange(driver->services());
    const CallResult configured =
        driver->call("vorn_component_configure", with, [&] { return driver->session().configure(); });
    requireDetail(context, *driver, "vorn_component_configure", with, configured.result);
    if (execute && configured.result == VORN_RESULT_OK) {
      arrange(driver->services());
      const CallResult begun = driver->call("vorn_component_beginExecution", with, [&] {
        return driver->session().beginExecution(kIteratorHandle, kProgressHandle);
      });
      requireDetail(context, *driver, "vorn_component_beginExecution", with, begun.result);
      if (begun.result == VORN_RESULT_OK) {
        // The output may end early or the fetch fail; either way with a reason.
        for (int block = 0; block < 1000; ++block) {
          const BulkFetchResult fetched = driver->call("vorn_component_bulkFetch", with, [&] {
            return driver->session().bulkFetch(kOrdinaryFetchCount);
          });
          if (fetched.result == VORN_RESULT_NOT_PROVIDED) break;
          if (fetched.result != VORN_RESULT_OK) {
            requireDetail(context, *driver, "vorn_component_bulkFetch", with, fetched.result);
            break;
          }
          if (fetched.rows == 0) break;
        }
        driver->call("vorn_component_endExecution", with, [&] { return driver->session().endExecution(); });
      }
    }
    driver->finish();
  });
}

}  // namespace

void checkErrors(CheckContext& context) {
  const auto nothing = [](ModuleDriver&) {};
  const auto configured = [](ModuleDriver& driver) { driver.configure(); };
  outOfOrder(context, "vorn_component_getDataModel", "0, before vorn_component_configure", nothing,
             [](HostSession& s) { return s.getDataModel(0, 65536).result; });
  outOfOrder(context, "vorn_component_beginExecution", "before vorn_component_configure", nothing,
             [](HostSession& s) { return s.beginExecution(kIteratorHandle, kProgressHandle).result; });
  outOfOrder(context, "vorn_component_bulkFetch", "count 2000, before vorn_component_beginExecution",
             configured, [](HostSession& s) { return s.bulkFetch(kOrdinaryFetchCount).result; });
  outOfOrder(context, "vorn_component_endExecution", "before vorn_component_beginExecution", configured,
             [](HostSession& s) { return s.endExecution().result; });

  const std::pair<TextService, const char*> services[] = {
      {TextService::Parameters, "GetParameters"},
      {TextService::DataModel, "GetDataModel"},
      {TextService::ContextInformation, "GetContextInformation"},
      {TextService::HostInformation, "GetHostInformation"}};
  for (const auto& [service, name] : services) {
    for (const uint32_t answer : {VORN_RESULT_CHANNEL_FAILED, VORN_RESULT_BUFFER_TOO_SMALL}) {
      const std::string with =
          std::string("the host answers every ") + name + " with " + std::to_string(answer) +
          (answer == VORN_RESULT_BUFFER_TOO_SMALL ? " (too small)" : " (channel failed)");
      failingService(
          context, with, [service = service, answer](CheckServices& s) { s.failText(service, answer); },
          false);
    }
  }
  failingService(
      context, "the host answers the input's BulkFetch with one row, then with 23",
      [](CheckServices& s) {
        s.setPattern(BlockPattern::kOneRow);
        s.failFetchesFrom(2);
      },
      true);
}

}  // namespace vorn
