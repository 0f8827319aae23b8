// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "child_process.h"
#include "job_object.h"
#include "windows_error.h"

namespace vorn {
namespace {

// How long the destructor waits for a killed child; a terminated process cannot refuse to end, so
// only one stuck in the system takes longer, and then it is left behind rather than hanging the host.
constexpr DWORD kReapTimeoutMs = 5000;

// The descriptions of the exception codes a crashing module most often ends with.
const char* exceptionName(DWORD code) {
  switch (code) {
    case 0xC0000005:
      return "access violation";
    case 0xC00000FD:
      return "stack overflow";
    case 0xC0000409:
      return "stack buffer overrun or fail-fast exit";
    case 0xC000001D:
      return "illegal instruction";
    case 0xC0000094:
      return "integer division by zero";
    case 0xC0000017:
      return "out of memory";
    case 0xC0000374:
      return "heap corruption";
    case 0xC000013A:
      return "ended by Ctrl-C";
    case 0x80000003:
      return "breakpoint";
    default:
      return nullptr;
  }
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds blanks
// or quotes (or is empty), backslashes doubled where they precede a quote.
void appendQuoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      line.append(backslashes * 2 + 1, '\\');
    else
      line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');  // before the closing quote
  line += '"';
}

// Inheritable copies of the standard handles that exist, closed when the scope ends: only these
// are handed to the child (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), however many of the host's other
// handles happen to be inheritable.
class StandardHandles {
 public:
  StandardHandles() {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      const HANDLE own = ::GetStdHandle(which[i]);
      HANDLE copy = nullptr;
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
        copies_[i] = copy;
        // The same handle may stand for two streams; the list must name each once.
        if (std::find(listed_.begin(), listed_.end(), copy) == listed_.end()) listed_.push_back(copy);
      }
    }
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;
  ~StandardHandles() {
    for (HANDLE copy : listed_) ::CloseHandle(copy);
  }
  HANDLE input() const { return copies_[0]; }
  HANDLE output() const { return copies_[1]; }
  HANDLE error() const { return copies_[2]; }
  std::vector<HANDLE>& listed() { return listed_; }

 private:
  HANDLE copies_[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> listed_;
};

// The attribute list that restricts inheritance to `handles`; empty when there are none.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE>& handles) {
    if (handles.empty()) return;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      throw std::system_error(static_cast<int>(::GetLastError()), windowsErrors(),
                              "cannot prepare the handles of the new process");
    }
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      throw std::system_error(static_cast<int>(::GetLastError()), windowsErrors(),
                              "cannot restrict the handles of the new process");
    }
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::string hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

std::string ChildExit::describe() const {
  if (!exitCode) return "ended";
  const auto code = static_cast<DWORD>(*exitCode);
  if (code == ChildProcess::kKilledExitCode) return "was killed by the host";
  // Codes with the error severity (0xC...) and the breakpoint are exceptions nobody handled.
  if ((code & 0xC0000000u) == 0xC0000000u || code == 0x80000003u) {
    std::string text = "crashed with exception " + hex(code);
    if (const char* name = exceptionName(code)) text += std::string(" (") + name + ")";
    return text;
  }
  return "exited with code " + std::to_string(code);
}

// The Windows child: its handles and job, and how it ended once reaped.
struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  JobObject job;
  std::optional<ChildExit> reaped;

  ~State() {
    if (process.hThread != nullptr) ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
  }
};

ChildProcess::ChildProcess() = default;
ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end(); }

ChildProcess ChildProcess::spawn(const std::string& path, const std::vector<std::string>& args,
                                 const ChildSetup* setup) {
  std::string line;
  appendQuoted(line, path);
  for (const std::string& argument : args) {
    line += ' ';
    appendQuoted(line, argument);
  }

  auto state = std::make_unique<State>();
  StandardHandles standard;
  InheritedHandles inherited(standard.listed());
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard.input();
  startup.StartupInfo.hStdOutput = standard.output();
  startup.StartupInfo.hStdError = standard.error();
  startup.lpAttributeList = inherited.get();
  // Suspended until it is in its job; a process group of its own, so that a console's Ctrl-C goes
  // to the host alone, which then cancels the module's execution in order.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                      (inherited.get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // The program is named in full: CreateProcessA then searches nowhere (no working directory).
  if (!::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, inherited.get() != nullptr, flags,
                        nullptr, nullptr, &startup.StartupInfo, &state->process)) {
    throw std::system_error(static_cast<int>(::GetLastError()), windowsErrors(), "cannot execute " + path);
  }
  ChildProcess child(std::move(state));
  try {
    child.state_->job.assign(child.state_->process.hProcess);
  } catch (...) {
    ::TerminateProcess(child.state_->process.hProcess, kKilledExitCode);
    child.waitExit(std::chrono::milliseconds(kReapTimeoutMs));
    throw;
  }
  if (setup != nullptr) {
    if (const int error = setup->apply(child.state_->job.handle())) {
      child.kill();
      child.waitExit(std::chrono::milliseconds(kReapTimeoutMs));
      throw std::system_error(error, windowsErrors(), "cannot set up the process for " + path);
    }
  }
  ::ResumeThread(child.state_->process.hThread);
  return child;
}

pid_t ChildProcess::pid() const { return state_ ? static_cast<pid_t>(state_->process.dwProcessId) : -1; }

void* ChildProcess::waitHandle() const { return state_ ? state_->process.hProcess : nullptr; }

ChildUsage ChildProcess::usage() const {
  ChildUsage usage;
  if (!state_) return usage;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (::GetProcessTimes(state_->process.hProcess, &created, &exited, &kernel, &user)) {
    const auto ticks = [](const FILETIME& time) {
      return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    usage.cpuSeconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
  }
  const JobObject::LimitsMet met = state_->job.limitsMet();
  usage.memoryLimitMet = met.memory;
  usage.cpuTimeLimitMet = met.cpuTime;
  return usage;
}

std::optional<ChildExit> ChildProcess::poll() const {
  if (!state_) return std::nullopt;
  if (state_->reaped) return state_->reaped;
  // Ended is the process object's signalled state; STILL_ACTIVE is no proof of life, since a
  // process may exit with that very code.
  if (::WaitForSingleObject(state_->process.hProcess, 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(state_->process.hProcess, &code)) return std::nullopt;
  ChildExit exit;
  exit.exitCode = static_cast<int>(code);
  return exit;
}

std::optional<ChildExit> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
  if (!state_) return std::nullopt;
  if (!state_->reaped) {
    const auto milliseconds = std::min<long long>(std::max<long long>(timeout.count(), 0), INFINITE - 1);
    ::WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(milliseconds));
  }
  std::optional<ChildExit> exit = poll();
  if (exit && !state_->reaped) {
    // What the child started is ended with it. The handles stay open until the destructor, so the
    // process id stays the child's and a wait on waitHandle() stays valid meanwhile.
    state_->job.terminate(kKilledExitCode);
    state_->reaped = exit;
  }
  return exit;
}

void ChildProcess::kill() {
  if (!state_ || state_->reaped) return;
  state_->job.terminate(kKilledExitCode);
}

void ChildProcess::end() noexcept {
  if (!state_ || state_->reaped) return;
  kill();
  waitExit(std::chrono::milliseconds(kReapTimeoutMs));
}

}  // namespace vorn
