// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What the Windows parts of vorn_test_module share.
#pragma once

#include <windows.h>

// Starts a helper process that sleeps until it is ended (rundll32 running this library's
// vorn_test_sleep); its id in `pid`. 0, or the system's error code.
DWORD tmStartSleeper(DWORD* pid);
