// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Loading through the platform's loader (ModuleLibrary) and the pass-through of every module
// operation.

#include "wrapper/extension_wrapper.h"

#include "wrapper/vorn_xml_factory.h"

namespace vorn {
namespace {

// Calls one operation of the module's table, or answers VORN_RESULT_NOT_PROVIDED without touching
// any argument when there is no table or the module left that slot null.
template <typename Operation, typename... Args>
uint32_t callModule(const VornModuleApi* api, Operation VornModuleApi::*operation, Args... args) {
  // The null test on the table has to come first: the second test reads a slot through `api`, and
  // the short circuit keeps it from doing so without a table.
  if (api == nullptr || api->*operation == nullptr) {
    return VORN_RESULT_NOT_PROVIDED;
  }
  // The module's return code is passed on unchanged, and only the module writes through the output
  // pointers. After VORN_RESULT_NOT_PROVIDED, `status`, sizes and handles still hold what the
  // caller put there, so the return code must be looked at first.
  return (api->*operation)(args...);
}

}  // namespace

ExtensionWrapper::~ExtensionWrapper() = default;

// Opens the library, finds the entry, calls it for the table and checks that table before
// publishing it in `api_`. Each failure returns false with the reason in `lastError_`; those after
// a successful open also close the library, so that the isOpen() test does not turn away a later
// attempt.
bool ExtensionWrapper::load(const char* path, const char* entryName, const char* /*reserved*/) {
  // A second load is refused before anything is touched, so the module already in use keeps its
  // table and only `lastError_` changes.
  if (library_.isOpen()) {
    lastError_ = "a module is already loaded by this wrapper";
    return false;
  }
  // dlopen of an empty name would hand back the program itself; LoadLibraryA refuses it.
  if (path == nullptr || *path == '\0') {
    lastError_ = "no module library named";
    return false;
  }
  const char* symbol = (entryName == nullptr || *entryName == '\0') ? VORN_MODULE_ENTRY_SYMBOL : entryName;

  if (!library_.open(path)) {
    lastError_ = library_.error();
    return false;
  }
  const ModuleLibrary::Function address = library_.function(symbol);
  if (address == nullptr) {
    lastError_ = std::string("the library has no entry symbol ") + symbol;
    library_.close();
    return false;
  }
  // The cast is unchecked: a caller that passes its own `entryName` must name a function with the
  // signature of VornModuleEntryFn.
  const auto entry = reinterpret_cast<VornModuleEntryFn>(address);
  // The version stands in the table that the entry returns, so module code has to run before
  // compatibility can be judged.
  const VornModuleApi* api = entry(vornRuntime());
  std::string refusal;
  if (api == nullptr) {
    refusal = std::string("entry ") + symbol + " returned null";
  } else if (api->abiVersion != VORN_ABI_VERSION) {
    // The versions must be equal: a module at 3 is refused by a program at 2, and so is the
    // reverse. The size is looked at only once the version matches.
    refusal = "table of ABI version " + std::to_string(api->abiVersion) + ", this program speaks " +
              std::to_string(VORN_ABI_VERSION);
  } else if (api->structSize < sizeof(VornModuleApi)) {
    // callModule() reads slots at offsets up to sizeof(VornModuleApi), so a shorter table would be
    // read past its end. If this program's table had 200 bytes, one of 192 would be refused, while
    // one of 208 would pass with its last 8 bytes unused.
    refusal = "table of " + std::to_string(api->structSize) + " bytes, this program's is " +
              std::to_string(sizeof(VornModuleApi)) + " (built against an older module.h?)";
  }
  if (!refusal.empty()) {
    // The text already holds copies of the table's numbers, so nothing reads the table after
    // close(), which may unmap the memory it lies in.
    lastError_ = refusal;
    library_.close();
    return false;
  }
  // Set only after every check, so a refused table never reaches callModule(). The library stays
  // open from here on, because the table and its functions normally lie inside it.
  api_ = api;
  lastError_.clear();
  return true;
}

// Reports the flag alone: a module may set it and still leave an interaction slot null, in which
// case that call answers VORN_RESULT_NOT_PROVIDED.
bool ExtensionWrapper::supportsInteraction() const {
  return api_ != nullptr && (api_->flags & VORN_FLAG_SUPPORTS_INTERACTION) != 0;
}

uint32_t ExtensionWrapper::vorn_initialise(VornHost* host, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_initialise, host, status);
}

uint32_t ExtensionWrapper::vorn_getModuleInformation(char* buffer, uint32_t capacity, uint32_t* size,
                                                     int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_getModuleInformation, buffer, capacity, size, status);
}

// The wrapper keeps no record of the component: the caller holds the handle, passes it to the
// later calls and gives it to vorn_destroy_component().
uint32_t ExtensionWrapper::vorn_create_component(VornContext* context, const char* text, void** component,
                                                 int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_create_component, context, text, component, status);
}

uint32_t ExtensionWrapper::quorext_create_peer(VornContext* context, int32_t value, const char* text,
                                               void** component, int32_t* status) {
  return callModule(api_, &VornModuleApi::quorext_create_peer, context, value, text, component, status);
}

uint32_t ExtensionWrapper::vorn_component_configure(void* component, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_configure, component, status);
}

uint32_t ExtensionWrapper::vorn_component_getDataModel(void* component, int32_t value, char* buffer,
                                                       uint32_t capacity, uint32_t* size, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getDataModel, component, value, buffer, capacity,
                    size, status);
}

uint32_t ExtensionWrapper::vorn_component_getExecutionRequirements(void* component, char* buffer,
                                                                   uint32_t capacity, uint32_t* size,
                                                                   int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getExecutionRequirements, component, buffer,
                    capacity, size, status);
}

uint32_t ExtensionWrapper::vorn_component_beginExecution(void* component, VornIterator* iterator,
                                                         VornProgress* progress, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_beginExecution, component, iterator, progress,
                    status);
}

uint32_t ExtensionWrapper::vorn_component_endExecution(void* component, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_endExecution, component, status);
}

// No lock is taken here and the call runs on the caller's thread, so whether it may overlap
// another operation on the component is up to the module.
uint32_t ExtensionWrapper::vorn_component_cancelExecution(void* component, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_cancelExecution, component, status);
}

uint32_t ExtensionWrapper::vorn_component_beginInteraction(void* component, VornChannel* channel,
                                                           int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_beginInteraction, component, channel, status);
}

uint32_t ExtensionWrapper::vorn_component_endInteraction(void* component, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_endInteraction, component, status);
}

uint32_t ExtensionWrapper::vorn_component_request(void* component, const char* text, uint32_t length,
                                                  int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_request, component, text, length, status);
}

uint32_t ExtensionWrapper::vorn_component_getRequestReply(void* component, char* buffer, uint32_t capacity,
                                                          uint32_t* size, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getRequestReply, component, buffer, capacity, size,
                    status);
}

uint32_t ExtensionWrapper::vorn_component_nextRecord(void* component, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_nextRecord, component, status);
}

// `value` receives an address chosen by the module; no bytes are copied here.
uint32_t ExtensionWrapper::vorn_component_getRecordValue(void* component, uint32_t column,
                                                         const unsigned char** value, uint32_t* length,
                                                         int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getRecordValue, component, column, value, length,
                    status);
}

// The arrays go through unchecked: the wrapper does not compare their room with `count`.
uint32_t ExtensionWrapper::vorn_component_bulkFetch(void* component, uint32_t count, unsigned char** values,
                                                    uint32_t* lengths, uint32_t* valuesPerRow, uint32_t* rows,
                                                    int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_bulkFetch, component, count, values, lengths,
                    valuesPerRow, rows, status);
}

// This detail comes from the module; the wrapper's own `lastError_` is not consulted.
uint32_t ExtensionWrapper::vorn_component_getErrorDetail(void* component, char* buffer, uint32_t capacity,
                                                         uint32_t* size, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getErrorDetail, component, buffer, capacity, size,
                    status);
}

uint32_t ExtensionWrapper::vorn_component_getSQLGeneration(void* component, char* buffer, uint32_t capacity,
                                                           uint32_t* size, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getSQLGeneration, component, buffer, capacity, size,
                    status);
}

uint32_t ExtensionWrapper::vorn_component_getCatalogueInformation(void* component, const char* text,
                                                                  char* buffer, uint32_t capacity,
                                                                  uint32_t* size, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_component_getCatalogueInformation, component, text, buffer,
                    capacity, size, status);
}

// The handle is passed by value, so the caller's copy stays set and must not be used again after a
// successful call.
uint32_t ExtensionWrapper::vorn_destroy_component(void* component, int32_t* status) {
  return callModule(api_, &VornModuleApi::vorn_destroy_component, component, status);
}

}  // namespace vorn
