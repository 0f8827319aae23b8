// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// One source for the small modules that exercise the loader's refusals and the "not provided"
// answers. Exactly one VORN_FAULT_* definition chooses the variant:
//   VORN_FAULT_MISSING_ENTRY  exports its entry under another name only
//   VORN_FAULT_NULL_TABLE     the entry returns null
//   VORN_FAULT_ABI_VERSION    the table says abiVersion 2
//   VORN_FAULT_SMALL_STRUCT   the table's structSize is one pointer short
//   VORN_FAULT_LARGE_STRUCT   the table is two pointers longer than this header's, as a module built
//                             against a later header with more operations would hand out; it loads,
//                             supports interaction and provides what the partial variant provides
//   VORN_FAULT_PARTIAL        loads, supports interaction, and provides only vorn_initialise and
//                             vorn_getModuleInformation; every other operation is null
//   VORN_FAULT_UNDEFINED_SYMBOL  needs vorn_test_symbol_nobody_defines, so the loader refuses it

#include <string.h>

#include <vorn/module.h>

#if defined(VORN_FAULT_UNDEFINED_SYMBOL)
// Resolved when the library is opened (RTLD_NOW), and defined nowhere.
extern uint32_t vorn_test_symbol_nobody_defines(void);
#endif

static uint32_t fmInitialise(VornHost* host, int32_t* status) {
  (void)host;
  (void)status;
#if defined(VORN_FAULT_UNDEFINED_SYMBOL)
  return vorn_test_symbol_nobody_defines();
#else
  return 0;
#endif
}

// Writes "partial" when it fits; result 4 otherwise, like the main test module.
static uint32_t fmGetModuleInformation(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status) {
  static const char kText[] = "partial";
  (void)status;
  *size = (uint32_t)strlen(kText);
  if (capacity < *size || buffer == NULL) {
    return 4;
  }
  memcpy(buffer, kText, *size);
  return 0;
}

#if defined(VORN_FAULT_ABI_VERSION)
#define FM_ABI_VERSION 2u
#else
#define FM_ABI_VERSION VORN_ABI_VERSION
#endif

// The table followed by the slots a later header might add; only the large variant counts them.
typedef struct {
  VornModuleApi api;
  void* later[2];
} FmTable;

#if defined(VORN_FAULT_SMALL_STRUCT)
#define FM_STRUCT_SIZE ((uint32_t)(sizeof(VornModuleApi) - sizeof(void*)))
#elif defined(VORN_FAULT_LARGE_STRUCT)
#define FM_STRUCT_SIZE ((uint32_t)sizeof(FmTable))
#else
#define FM_STRUCT_SIZE ((uint32_t)sizeof(VornModuleApi))
#endif

#if defined(VORN_FAULT_PARTIAL) || defined(VORN_FAULT_LARGE_STRUCT)
#define FM_FLAGS VORN_FLAG_SUPPORTS_INTERACTION
#else
#define FM_FLAGS 0u
#endif

// Designated initialisers leave every other operation null.
static const FmTable kTable = {
    .api =
        {
            .abiVersion = FM_ABI_VERSION,
            .structSize = FM_STRUCT_SIZE,
            .flags = FM_FLAGS,
            .vorn_initialise = fmInitialise,
            .vorn_getModuleInformation = fmGetModuleInformation,
        },
};

static const VornModuleApi* fmEntry(const VornRuntime* runtime) {
  (void)runtime;
#if defined(VORN_FAULT_NULL_TABLE)
  (void)kTable;
  return NULL;
#else
  return &kTable.api;
#endif
}

#if defined(VORN_FAULT_MISSING_ENTRY)
VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry_elsewhere(const VornRuntime* runtime) {
  return fmEntry(runtime);
}
#else
VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  return fmEntry(runtime);
}
#endif
