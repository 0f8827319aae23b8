// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The process commands of vorn_test_module on Windows: a helper process started the way a module
// may start one (rundll32 running this library's vorn_test_sleep), and an end of the remote process
// that comes only after TERMINATE, from an exit handler.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_module.h"
#include "test_module_win32.h"

// A helper nobody ends still goes away by itself, so that a failed test leaves nothing for long.
enum { TM_HELPER_LIFETIME_MILLISECONDS = 120 * 1000 };

enum { TM_AT_EXIT_NONE, TM_AT_EXIT_KILL, TM_AT_EXIT_CODE };

static int tmAtExitKind = TM_AT_EXIT_NONE;
static int tmAtExitCode = 0;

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
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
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

static void tmEndAtExit(void) {
  // The counterpart of SIGKILL: the process ends at once, with nothing else run.
  if (tmAtExitKind == TM_AT_EXIT_KILL) TerminateProcess(GetCurrentProcess(), 9);
  if (tmAtExitKind == TM_AT_EXIT_CODE) _exit(tmAtExitCode);
}

// "spawn-helper": starts a process that sleeps until it is ended; "helper pid=N".
static int tmSpawnHelper(TmText* out) {
  DWORD pid = 0;
  if (tmStartSleeper(&pid) != 0) return tmTextPrintf(out, "error spawn failed"), 0;
  tmTextPrintf(out, "helper pid=%lu", (unsigned long)pid);
  return 1;
}

// "at-exit kill|exit [code]": when the remote process exits, an exit handler ends it at once
// (TerminateProcess, code 9) or with the code (default 3).
static int tmAtExit(TmLine* line, TmText* out) {
  static int registered = 0;
  const char* kind = tmToken(line);
  int32_t code = 3;
  if (kind == NULL || (strcmp(kind, "kill") != 0 && strcmp(kind, "exit") != 0))
    return tmTextPrintf(out, "error usage: at-exit kill|exit [code]"), 0;
  const char* token = tmToken(line);
  if (token != NULL && !tmI32(token, &code)) return tmTextPrintf(out, "error bad exit code"), 0;
  if (!registered && atexit(tmEndAtExit) != 0) return tmTextPrintf(out, "error atexit failed"), 0;
  registered = 1;
  tmAtExitKind = kind[0] == 'k' ? TM_AT_EXIT_KILL : TM_AT_EXIT_CODE;
  tmAtExitCode = (int)code;
  tmTextPrintf(out, "ok");
  return 1;
}

int tmProcessCommand(const char* name, TmLine* line, TmText* out) {
  if (strcmp(name, "spawn-helper") == 0) return tmSpawnHelper(out);
  if (strcmp(name, "at-exit") == 0) return tmAtExit(line, out);
  return -1;
}
