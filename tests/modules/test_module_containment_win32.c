// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The containment commands of vorn_test_module that Windows has a meaning for beyond the common
// ones: "fork-many <max>" starts helper processes (the job object's process limit is what stops
// them there) until that fails or max are running, then ends them: "fork-many started=N error=C",
// C the system's error code of the start that failed, or "none". "error-mode" gives the
// process's error mode (what the system does on a crash) while this library was loaded and now:
// "error-mode load=0xL now=0xN". Descriptors, files, sockets, signals and tracing are the POSIX
// sandbox's and resource limits' and have no command here.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"

// The error mode while the loader ran this library's start.
static UINT tmErrorModeAtLoad = 0;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) tmErrorModeAtLoad = GetErrorMode();
  return TRUE;
}

static int tmErrorMode(TmText* out) {
  tmTextPrintf(out, "error-mode load=0x%x now=0x%x", tmErrorModeAtLoad, GetErrorMode());
  return 1;
}

static int tmForkMany(TmLine* line, TmText* out) {
  uint32_t max = 0;
  if (!tmU32(tmToken(line), &max) || max == 0 || max > 4096)
    return tmTextPrintf(out, "error usage: fork-many <max>"), 0;
  PROCESS_INFORMATION* children = calloc(max, sizeof *children);
  if (children == NULL) return tmTextPrintf(out, "error no room for the list"), 0;
  // A child that waits for its standard input, which nobody writes.
  char command[] = "cmd.exe /d /q /c pause";
  uint32_t started = 0;
  DWORD error = 0;
  while (started < max) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup,
                        &children[started])) {
      error = GetLastError();
      break;
    }
    ++started;
  }
  for (uint32_t i = 0; i < started; ++i) {
    TerminateProcess(children[i].hProcess, 9);
    WaitForSingleObject(children[i].hProcess, INFINITE);
    CloseHandle(children[i].hThread);
    CloseHandle(children[i].hProcess);
  }
  free(children);
  if (error != 0) {
    tmTextPrintf(out, "fork-many started=%u error=%lu", started, (unsigned long)error);
  } else {
    tmTextPrintf(out, "fork-many started=%u error=none", started);
  }
  return 1;
}

int tmPlatformContainmentCommand(const char* name, TmLine* line, TmText* out) {
  if (strcmp(name, "fork-many") == 0) return tmForkMany(line, out);
  if (strcmp(name, "error-mode") == 0) return tmErrorMode(out);
  return -1;
}
