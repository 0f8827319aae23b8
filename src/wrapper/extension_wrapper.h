// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// ExtensionWrapper: opens one extension module library, resolves its entry and calls the module's
// operations through the table the entry returned. Every operation passes the module's result
// through unchanged; an operation the module lacks, or any call before a successful load, answers
// VORN_RESULT_NOT_PROVIDED and changes no output.
//
// Thread-safety: load() and the destructor must not overlap any other call. The operations only read
// the loaded table, so vorn_component_cancelExecution may run on a second thread during another
// operation; whether the module copes with that is the module's contract.
#pragma once

#include <cstdint>
#include <string>

#include <vorn/module.h>

#include "wrapper/module_library.h"

namespace vorn {

class ExtensionWrapper {
 public:
  ExtensionWrapper() = default;
  ExtensionWrapper(const ExtensionWrapper&) = delete;
  ExtensionWrapper& operator=(const ExtensionWrapper&) = delete;
  // Closes the module library, if one was loaded. Tables that the module still refers to are not
  // the wrapper's and stay alive.
  ~ExtensionWrapper();

  // Opens the library at `path` (ModuleLibrary: dlopen with RTLD_NOW | RTLD_LOCAL, where a name
  // without "/" is searched the usual way; LoadLibraryA on Windows), resolves `entryName` (null or empty:
  // VORN_MODULE_ENTRY_SYMBOL), calls the entry once with the process-wide VornRuntime and keeps the returned
  // table. `reserved` is not read. Returns false, with the library closed again and lastError() telling why,
  // when the path is empty, the library cannot be opened, the symbol is missing, the entry returns null,
  // abiVersion is not VORN_ABI_VERSION or structSize is below sizeof(VornModuleApi). A wrapper loads at most
  // one module: a second load() is refused (false) and leaves the loaded module in place.
  bool load(const char* path, const char* entryName, const char* reserved);

  // Flags bit 0 of the loaded table; false when nothing is loaded.
  bool supportsInteraction() const;
  bool isLoaded() const { return api_ != nullptr; }
  // The loaded module's table (null when none is loaded), for the checking mode's facts.
  const VornModuleApi* table() const { return api_; }
  // Why the last load() failed (the loader's own text where it gave one); empty after a success.
  // For diagnostics only: nothing in the wrapper prints it.
  const std::string& lastError() const { return lastError_; }

  // The module's operations. `status` is never null; buffers follow the ABI's buffer convention.
  uint32_t vorn_initialise(VornHost* host, int32_t* status);
  uint32_t vorn_getModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status);
  uint32_t vorn_create_component(VornContext* context, const char* text, void** component, int32_t* status);
  uint32_t quorext_create_peer(VornContext* context, int32_t value, const char* text, void** component,
                               int32_t* status);
  uint32_t vorn_component_configure(void* component, int32_t* status);
  uint32_t vorn_component_getDataModel(void* component, int32_t value, char* buffer, uint32_t capacity,
                                       uint32_t* size, int32_t* status);
  uint32_t vorn_component_getExecutionRequirements(void* component, char* buffer, uint32_t capacity,
                                                   uint32_t* size, int32_t* status);
  uint32_t vorn_component_beginExecution(void* component, VornIterator* iterator, VornProgress* progress,
                                         int32_t* status);
  uint32_t vorn_component_endExecution(void* component, int32_t* status);
  // Called from the background thread, possibly while the main thread is inside another operation.
  uint32_t vorn_component_cancelExecution(void* component, int32_t* status);
  uint32_t vorn_component_beginInteraction(void* component, VornChannel* channel, int32_t* status);
  uint32_t vorn_component_endInteraction(void* component, int32_t* status);
  uint32_t vorn_component_request(void* component, const char* text, uint32_t length, int32_t* status);
  uint32_t vorn_component_getRequestReply(void* component, char* buffer, uint32_t capacity, uint32_t* size,
                                          int32_t* status);
  uint32_t vorn_component_nextRecord(void* component, int32_t* status);
  // `value` receives bytes that stay the module's, valid until its next call; copy them at once.
  uint32_t vorn_component_getRecordValue(void* component, uint32_t column, const unsigned char** value,
                                         uint32_t* length, int32_t* status);
  // Each non-null entry the module leaves in `values` is a malloc block the caller must free().
  uint32_t vorn_component_bulkFetch(void* component, uint32_t count, unsigned char** values,
                                    uint32_t* lengths, uint32_t* valuesPerRow, uint32_t* rows,
                                    int32_t* status);
  uint32_t vorn_component_getErrorDetail(void* component, char* buffer, uint32_t capacity, uint32_t* size,
                                         int32_t* status);
  uint32_t vorn_component_getSQLGeneration(void* component, char* buffer, uint32_t capacity, uint32_t* size,
                                           int32_t* status);
  uint32_t vorn_component_getCatalogueInformation(void* component, const char* text, char* buffer,
                                                  uint32_t capacity, uint32_t* size, int32_t* status);
  uint32_t vorn_destroy_component(void* component, int32_t* status);

 private:
  ModuleLibrary library_;
  const VornModuleApi* api_ = nullptr;
  std::string lastError_;
};

}  // namespace vorn
