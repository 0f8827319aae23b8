// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A module in C++ outside the tree: counts its input rows and delivers one record, row by row
// (vorn_component_nextRecord and vorn_component_getRecordValue). No exception crosses into the
// program: every operation catches what its C++ code may throw.

// [readme:standaloneModule]
#include <exception>
#include <memory>
#include <string>

#include <vorn/module.h>

namespace {

struct Component {
  std::string count;  // the output value, kept here: the program copies it before the next call
  bool current = false;
  bool done = false;
};

// Runs `body`, turning an exception into a result of the module's own.
template <typename Body>
uint32_t guarded(Body body) {
  try {
    return body();
  } catch (const std::exception&) {
    return 100;
  }
}

uint32_t initialise(VornHost*, int32_t*) { return VORN_RESULT_OK; }

uint32_t create(VornContext*, const char*, void** handle, int32_t*) {
  return guarded([&] {
    *handle = new Component();
    return VORN_RESULT_OK;
  });
}

uint32_t configure(void*, int32_t*) { return VORN_RESULT_OK; }

uint32_t getDataModel(void*, int32_t which, char* buffer, uint32_t capacity, uint32_t* size, int32_t*) {
  static const std::string model = "<DataModel><Column name=\"rows\" type=\"integer\"/></DataModel>";
  if (which != 0) return VORN_RESULT_NOT_PROVIDED;
  *size = static_cast<uint32_t>(model.size());
  if (capacity < *size) return VORN_RESULT_BUFFER_TOO_SMALL;
  model.copy(buffer, model.size());
  return VORN_RESULT_OK;
}

// Reads the whole input here: Next until there is no row.
uint32_t beginExecution(void* handle, VornIterator* input, VornProgress*, int32_t*) {
  return guarded([&] {
    auto& component = *static_cast<Component*>(handle);
    unsigned long rows = 0;
    int32_t status = 0;
    while (input->Next(input->handle, &status) == VORN_RESULT_OK) ++rows;
    component = Component{std::to_string(rows)};
    return VORN_RESULT_OK;
  });
}

uint32_t nextRecord(void* handle, int32_t*) {
  auto& component = *static_cast<Component*>(handle);
  component.current = !component.done;
  component.done = true;
  return component.current ? VORN_RESULT_OK : VORN_RESULT_NO_ROW;
}

uint32_t getRecordValue(void* handle, uint32_t column, const unsigned char** value, uint32_t* length,
                        int32_t*) {
  const auto& component = *static_cast<Component*>(handle);
  if (!component.current || column != 0) return 101;
  *value = reinterpret_cast<const unsigned char*>(component.count.data());
  *length = static_cast<uint32_t>(component.count.size());
  return VORN_RESULT_OK;
}

uint32_t endExecution(void*, int32_t*) { return VORN_RESULT_OK; }

uint32_t destroy(void* handle, int32_t*) {
  delete static_cast<Component*>(handle);
  return VORN_RESULT_OK;
}

VornModuleApi makeApi() {
  VornModuleApi api{};  // every operation not set here is null: not provided
  api.abiVersion = VORN_ABI_VERSION;
  api.structSize = sizeof(VornModuleApi);
  api.vorn_initialise = initialise;
  api.vorn_create_component = create;
  api.vorn_component_configure = configure;
  api.vorn_component_getDataModel = getDataModel;
  api.vorn_component_beginExecution = beginExecution;
  api.vorn_component_endExecution = endExecution;
  api.vorn_component_nextRecord = nextRecord;
  api.vorn_component_getRecordValue = getRecordValue;
  api.vorn_destroy_component = destroy;
  return api;
}

}  // namespace

extern "C" VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime*) {
  static const VornModuleApi api = makeApi();
  return &api;
}
// [/readme:standaloneModule]
