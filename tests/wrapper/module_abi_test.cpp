// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Pins the layout of the module ABI: modules built at another time rely on every offset.

#include <cstddef>
#include <type_traits>

#include <vorn/module.h>

namespace {

// Offset of function pointer slot k (k >= 1) after a leading 32-bit handle: the handle is padded to
// the pointer's alignment (4 bytes on 64-bit targets), then one pointer per slot.
constexpr size_t slot(size_t k) {
  return (sizeof(int32_t) + alignof(void*) - 1) / alignof(void*) * alignof(void*) + (k - 1) * sizeof(void*);
}

static_assert(offsetof(VornHost, handle) == 0);
static_assert(offsetof(VornHost, GetHostInformation) == slot(1));
static_assert(offsetof(VornHost, CreateNewXML) == slot(2));
static_assert(offsetof(VornHost, LoadXMLFromContents) == slot(3));
static_assert(offsetof(VornHost, Trace) == slot(4));
static_assert(sizeof(VornHost) == slot(5));

static_assert(offsetof(VornContext, handle) == 0);
static_assert(offsetof(VornContext, GetContextInformation) == slot(1));
static_assert(offsetof(VornContext, GetParameters) == slot(2));
static_assert(offsetof(VornContext, GetDataModel) == slot(3));
static_assert(offsetof(VornContext, GetSQLGeneration) == slot(4));
static_assert(offsetof(VornContext, GetPassword) == slot(5));
static_assert(offsetof(VornContext, GetFilePath) == slot(6));
static_assert(offsetof(VornContext, GetOutputDataModel) == slot(7));
static_assert(offsetof(VornContext, reserved8) == slot(8));
static_assert(offsetof(VornContext, reserved12) == slot(12));
static_assert(sizeof(VornContext) == slot(13));

static_assert(offsetof(VornIterator, Next) == slot(1));
static_assert(offsetof(VornIterator, GetValue) == slot(2));
static_assert(offsetof(VornIterator, Rewind) == slot(3));
static_assert(offsetof(VornIterator, BulkFetch) == slot(4));
static_assert(sizeof(VornIterator) == slot(5));

static_assert(offsetof(VornProgress, Report) == slot(1));
static_assert(sizeof(VornProgress) == slot(2));
static_assert(offsetof(VornChannel, Send) == slot(1));
static_assert(sizeof(VornChannel) == slot(2));

// VornModuleApi: four 32-bit fields, then the 21 operations in dispatch order.
constexpr size_t operation(size_t i) { return 4 * sizeof(uint32_t) + i * sizeof(void*); }
static_assert(offsetof(VornModuleApi, abiVersion) == 0);
static_assert(offsetof(VornModuleApi, structSize) == 4);
static_assert(offsetof(VornModuleApi, flags) == 8);
static_assert(offsetof(VornModuleApi, reserved) == 12);
static_assert(offsetof(VornModuleApi, vorn_initialise) == operation(0));
static_assert(offsetof(VornModuleApi, vorn_getModuleInformation) == operation(1));
static_assert(offsetof(VornModuleApi, vorn_create_component) == operation(2));
static_assert(offsetof(VornModuleApi, quorext_create_peer) == operation(3));
static_assert(offsetof(VornModuleApi, vorn_component_configure) == operation(4));
static_assert(offsetof(VornModuleApi, vorn_component_getDataModel) == operation(5));
static_assert(offsetof(VornModuleApi, vorn_component_getExecutionRequirements) == operation(6));
static_assert(offsetof(VornModuleApi, vorn_component_beginExecution) == operation(7));
static_assert(offsetof(VornModuleApi, vorn_component_endExecution) == operation(8));
static_assert(offsetof(VornModuleApi, vorn_component_cancelExecution) == operation(9));
static_assert(offsetof(VornModuleApi, vorn_component_beginInteraction) == operation(10));
static_assert(offsetof(VornModuleApi, vorn_component_endInteraction) == operation(11));
static_assert(offsetof(VornModuleApi, vorn_component_request) == operation(12));
static_assert(offsetof(VornModuleApi, vorn_component_getRequestReply) == operation(13));
static_assert(offsetof(VornModuleApi, vorn_component_nextRecord) == operation(14));
static_assert(offsetof(VornModuleApi, vorn_component_getRecordValue) == operation(15));
static_assert(offsetof(VornModuleApi, vorn_component_bulkFetch) == operation(16));
static_assert(offsetof(VornModuleApi, vorn_component_getErrorDetail) == operation(17));
static_assert(offsetof(VornModuleApi, vorn_component_getSQLGeneration) == operation(18));
static_assert(offsetof(VornModuleApi, vorn_component_getCatalogueInformation) == operation(19));
static_assert(offsetof(VornModuleApi, vorn_destroy_component) == operation(20));
static_assert(sizeof(VornModuleApi) == operation(21));

// VornRuntime: two 32-bit fields, then the XML functions in order.
constexpr size_t runtimeSlot(size_t i) {
  return (2 * sizeof(uint32_t) + alignof(void*) - 1) / alignof(void*) * alignof(void*) + i * sizeof(void*);
}
static_assert(offsetof(VornRuntime, abiVersion) == 0);
static_assert(offsetof(VornRuntime, structSize) == 4);
static_assert(offsetof(VornRuntime, xmlIsValid) == runtimeSlot(0));
static_assert(offsetof(VornRuntime, xmlRootName) == runtimeSlot(1));
static_assert(offsetof(VornRuntime, xmlCount) == runtimeSlot(2));
static_assert(offsetof(VornRuntime, xmlText) == runtimeSlot(3));
static_assert(offsetof(VornRuntime, xmlAttribute) == runtimeSlot(4));
static_assert(offsetof(VornRuntime, xmlSetText) == runtimeSlot(5));
static_assert(offsetof(VornRuntime, xmlSetAttribute) == runtimeSlot(6));
static_assert(offsetof(VornRuntime, xmlSerialize) == runtimeSlot(7));
static_assert(offsetof(VornRuntime, xmlRelease) == runtimeSlot(8));
static_assert(sizeof(VornRuntime) == runtimeSlot(9));

// Plain C records: copied and zero-initialised freely on both sides of the boundary.
static_assert(std::is_trivially_copyable_v<VornContext> && std::is_standard_layout_v<VornContext>);
static_assert(std::is_trivially_copyable_v<VornModuleApi> && std::is_standard_layout_v<VornModuleApi>);

// The two kinds of record pointers stay typed apart: the program's are read-only, the module's
// bulk-fetch blocks are handed over writable for free().
static_assert(
    std::is_same_v<VornGetValueFn, uint32_t (*)(int32_t, uint32_t, const unsigned char**, uint32_t*)>);
static_assert(std::is_same_v<decltype(VornModuleApi::vorn_component_bulkFetch),
                             uint32_t (*)(void*, uint32_t, unsigned char**, uint32_t*, uint32_t*, uint32_t*,
                                          int32_t*)>);

// The numbers are fixed project-wide; host and modules compare against them.
static_assert(VORN_ABI_VERSION == 1 && VORN_FLAG_SUPPORTS_INTERACTION == 1);
static_assert(VORN_RESULT_OK == 0 && VORN_RESULT_LOAD_FAILED == 1 && VORN_RESULT_NO_HANDLER == 2);
static_assert(VORN_RESULT_NO_ROW == 9 && VORN_RESULT_ONE_ROW_PER_FETCH == 13);
static_assert(VORN_RESULT_CHANNEL_FAILED == 23 && VORN_RESULT_NOT_PROVIDED == 24 &&
              VORN_RESULT_WRONG_THREAD == 25);

}  // namespace
