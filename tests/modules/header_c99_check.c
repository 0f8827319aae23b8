// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Compiled as strict C99 with every warning: the module header must stay plain C.

#include <stddef.h>

#include <vorn/module.h>

typedef char
    VornHeaderCheckContextSlots[offsetof(VornContext, reserved12) > offsetof(VornContext, handle) ? 1 : -1];

const VornModuleApi* vorn_header_c99_check(const VornRuntime* runtime);

const VornModuleApi* vorn_header_c99_check(const VornRuntime* runtime) {
  (void)runtime;
  return NULL;
}
