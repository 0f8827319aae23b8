// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <string>
#include <thread>

#include "check/checker_process.h"

namespace vorn::test {
namespace {

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::string& line, const std::string& argument) {
  // An empty argument needs quotes too, or the parser would see none at all.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only before a quote. There each is doubled and one
    // more escapes the quote, so one backslash and a quote become three and a quote; before other
    // characters they stay as they are.
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it:
  // a path ending in one backslash ends in two.
  line.append(backslashes * 2, '\\');
  line += '"';
}

// Everything `pipe` gives until its writers are gone, with the text streams' CRLF line ends as
// "\n" (the tool writes its report through text-mode streams).
std::string readAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  // Line ends are converted only once all the text is there, since a CR and its LF may arrive in
  // separate reads. A CR without an LF is kept.
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

}  // namespace

CheckerResult runChecker(const std::vector<std::string>& args) {
  CheckerResult result;
  // Makes both ends of each pipe inheritable; the read ends are taken back below, as only the
  // write ends are for the child.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inheritable, 0)) return result;
  if (!::CreatePipe(&errRead, &errWrite, &inheritable, 0)) {
    ::CloseHandle(outRead);
    ::CloseHandle(outWrite);
    return result;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);

  // The child inherits these three handles and nothing else of this process.
  HANDLE inherited[] = {input, outWrite, errWrite};
  // The first call only reports how many bytes the list needs; the second sets it up in that room.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  // Serves as plain storage for the list and must outlive its use in CreateProcessA.
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  ::InitializeProcThreadAttributeList(list, 1, 0, &size);
  ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                              nullptr, nullptr);
  STARTUPINFOEXA startup{};
  // The size of the extended structure, which the flag EXTENDED_STARTUPINFO_PRESENT calls for.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = outWrite;
  startup.StartupInfo.hStdError = errWrite;
  startup.lpAttributeList = list;

  std::string line;
  appendQuoted(line, VORN_CHECK_PATH);
  for (const std::string& arg : args) {
    line += ' ';
    appendQuoted(line, arg);
  }
  // Suspended until it is in a job that ends it (and its remotes) when this process goes.
  PROCESS_INFORMATION process{};
  // Inheritance must be on for the handle list to apply; the list then narrows it to the three
  // handles.
  const bool started = ::CreateProcessA(VORN_CHECK_PATH, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                        &startup.StartupInfo, &process) != 0;
  ::DeleteProcThreadAttributeList(list);
  ::CloseHandle(input);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  HANDLE job = nullptr;
  if (started) {
    job = ::CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Windows ends the job's processes when its last handle closes, which also happens when this
    // process dies.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr) {
      ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
      ::AssignProcessToJobObject(job, process.hProcess);
    }
    ::ResumeThread(process.hThread);
  }
  // Both pipes are drained at once, as a child blocked on a full error pipe would never finish its
  // output. This process has closed its write ends by now, so the reads end when the child's side
  // does, or at once if nothing started.
  std::thread errors([&] { result.err = readAll(errRead); });
  result.out = readAll(outRead);
  errors.join();
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  // Closed only after the checker has ended and its code is read, since closing it earlier would
  // kill the checker.
  if (job != nullptr) ::CloseHandle(job);
  return result;
}

}  // namespace vorn::test
