// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The C face of the aggregate module: vorn_module_entry and the operations table. Each operation
// turns the void* component back into an AggregateComponent and catches every exception, so that
// none crosses into the program: a failure becomes a result and an error detail.

#include <new>

#include "../common/example_support.h"
#include "aggregate_component.h"

namespace {

using vorn::examples::AggregateComponent;

// Handed over once, on the main thread, before any component exists.
const VornRuntime* runtime = nullptr;
VornHost* host = nullptr;

constexpr char kModuleInformation[] =
    "<ModuleInformation name=\"aggregate\" version=\"1.0\">"
    "<Description>Groups the input by one column and sums another, with each group's share of the "
    "total.</Description>"
    "<Parameter name=\"group\" required=\"true\">The column to group by.</Parameter>"
    "<Parameter name=\"value\" required=\"true\">The column to sum (decimal numbers).</Parameter>"
    "<Parameter name=\"progress_every\" required=\"false\">Rows between two progress reports "
    "(default: by time).</Parameter>"
    "<Parameter name=\"progress_ms\" required=\"false\">Milliseconds between two progress reports "
    "(default 250).</Parameter>"
    "<Interaction supported=\"false\"/>"
    "</ModuleInformation>";

// [readme:guarded]
// Runs one operation of a component; no exception leaves it.
template <typename Operation>
uint32_t guarded(void* handle, Operation operation) noexcept {
  auto& component = *static_cast<AggregateComponent*>(handle);
  try {
    return operation(component);
  } catch (const std::bad_alloc&) {
    return component.fail(EX_RESULT_NO_MEMORY, "out of memory");
  } catch (...) {
    return component.fail(EX_RESULT_INTERNAL, "unexpected failure inside the module");
  }
}
// [/readme:guarded]

extern "C" {

uint32_t agInitialise(VornHost* hostTable, int32_t*) {
  host = hostTable;
  return VORN_RESULT_OK;
}

uint32_t agGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t*) {
  return exAnswerText(kModuleInformation, buffer, capacity, size);
}

uint32_t agCreateComponent(VornContext* context, const char*, void** handle, int32_t*) {
  auto* component = new (std::nothrow) AggregateComponent(runtime, host, context);
  if (component == nullptr) return EX_RESULT_NO_MEMORY;
  *handle = component;
  return VORN_RESULT_OK;
}

uint32_t agConfigure(void* handle, int32_t*) {
  return guarded(handle, [](AggregateComponent& c) { return c.configure(); });
}

uint32_t agGetDataModel(void* handle, int32_t which, char* buffer, uint32_t capacity, uint32_t* size,
                        int32_t*) {
  return guarded(handle,
                 [&](AggregateComponent& c) { return c.getDataModel(which, buffer, capacity, size); });
}

uint32_t agBeginExecution(void* handle, VornIterator* iterator, VornProgress* progress, int32_t*) {
  return guarded(handle, [&](AggregateComponent& c) { return c.beginExecution(iterator, progress); });
}

uint32_t agEndExecution(void* handle, int32_t*) {
  return guarded(handle, [](AggregateComponent& c) { return c.endExecution(); });
}

// On the program's second thread, possibly during beginExecution: only the atomic flag is touched.
uint32_t agCancelExecution(void* handle, int32_t*) {
  static_cast<AggregateComponent*>(handle)->cancel();
  return VORN_RESULT_OK;
}

uint32_t agNextRecord(void* handle, int32_t*) {
  return guarded(handle, [](AggregateComponent& c) { return c.nextRecord(); });
}

uint32_t agGetRecordValue(void* handle, uint32_t column, const unsigned char** value, uint32_t* length,
                          int32_t*) {
  return guarded(handle, [&](AggregateComponent& c) { return c.getRecordValue(column, value, length); });
}

uint32_t agBulkFetch(void* handle, uint32_t count, unsigned char** values, uint32_t* lengths,
                     uint32_t* valuesPerRow, uint32_t* rows, int32_t*) {
  return guarded(
      handle, [&](AggregateComponent& c) { return c.bulkFetch(count, values, lengths, valuesPerRow, rows); });
}

uint32_t agGetErrorDetail(void* handle, char* buffer, uint32_t capacity, uint32_t* size, int32_t*) {
  return exAnswerText(static_cast<AggregateComponent*>(handle)->detail().c_str(), buffer, capacity, size);
}

uint32_t agDestroyComponent(void* handle, int32_t*) {
  delete static_cast<AggregateComponent*>(handle);
  return VORN_RESULT_OK;
}

}  // extern "C"

// C++17 has no designated initialisers: the operations in the table's order.
VornModuleApi makeApi() {
  VornModuleApi api{};
  api.abiVersion = VORN_ABI_VERSION;
  api.structSize = sizeof(VornModuleApi);
  api.flags = 0;
  api.vorn_initialise = agInitialise;
  api.vorn_getModuleInformation = agGetModuleInformation;
  api.vorn_create_component = agCreateComponent;
  api.vorn_component_configure = agConfigure;
  api.vorn_component_getDataModel = agGetDataModel;
  api.vorn_component_beginExecution = agBeginExecution;
  api.vorn_component_endExecution = agEndExecution;
  api.vorn_component_cancelExecution = agCancelExecution;
  api.vorn_component_nextRecord = agNextRecord;
  api.vorn_component_getRecordValue = agGetRecordValue;
  api.vorn_component_bulkFetch = agBulkFetch;
  api.vorn_component_getErrorDetail = agGetErrorDetail;
  api.vorn_destroy_component = agDestroyComponent;
  return api;
}

const VornModuleApi kApi = makeApi();

}  // namespace

extern "C" VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtimeTable) {
  if (runtimeTable == nullptr || runtimeTable->abiVersion != VORN_ABI_VERSION ||
      runtimeTable->structSize < sizeof(VornRuntime)) {
    return nullptr;
  }
  runtime = runtimeTable;
  return &kApi;
}
