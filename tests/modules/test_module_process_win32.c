// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The process commands' Windows means: a helper is rundll32 running this library's vorn_test_sleep,
// and an end at once is TerminateProcess.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"
#include "test_module_win32.h"

// A helper nobody ends still goes away by itself, so that a failed test leaves nothing for long.
enum { TM_HELPER_LIFETIME_MILLISECONDS = 120 * 1000 };

// What rundll32 runs in the helper: it sleeps until it is ended, or its lifetime is over.
VORN_MODULE_EXPORT void CALLBACK vorn_test_sleep(HWND window, HINSTANCE instance, LPSTR arguments, int show) {
  (void)window;
  (void)instance;
  (void)arguments;
  (void)show;
  Sleep(TM_HELPER_LIFETIME_MILLISECONDS);
  ExitProcess(0);
}

// Any object of this library: its address names the library.
static const char tmInThisLibrary = 0;

DWORD tmStartSleeper(DWORD* pid) {
  char library[MAX_PATH];
  HMODULE self = NULL;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &tmInThisLibrary, &self) ||
      GetModuleFileNameA(self, library, sizeof library) == 0) {
    return GetLastError();
  }
  char command[2 * MAX_PATH];
  snprintf(command, sizeof command, "rundll32.exe \"%s\",vorn_test_sleep", library);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup, &process)) {
    return GetLastError();
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  *pid = process.dwProcessId;
  return 0;
}

// The counterpart of SIGKILL: the process ends at once, with nothing else run.
void tmKillSelf(void) { TerminateProcess(GetCurrentProcess(), 9); }

// "spawn-helper": starts a process that sleeps until it is ended; "helper pid=N".
int tmSpawnHelper(TmText* out) {
  DWORD pid = 0;
  if (tmStartSleeper(&pid) != 0) return tmTextPrintf(out, "error spawn failed"), 0;
  tmTextPrintf(out, "helper pid=%lu", (unsigned long)pid);
  return 1;
}
