// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "tool_process.h"

namespace vorn::test {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds blanks
// or quotes (or is empty), backslashes doubled where they precede a quote.
void appendQuoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string nameOf(const std::string& entry) { return upper(entry.substr(0, entry.find('=', 1))); }

// The test's environment with `extra` set on top (names compare without case, as Windows does),
// as the block CreateProcessA takes.
std::string environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  if (char* block = ::GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0'; entry += std::char_traits<char>::length(entry) + 1)
      entries.emplace_back(entry);
    ::FreeEnvironmentStringsA(block);
  }
  for (const std::string& entry : extra) {
    const std::string name = nameOf(entry);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string& old) { return nameOf(old) == name; }),
                  entries.end());
    entries.push_back(entry);
  }
  std::string text;
  for (const std::string& entry : entries) text += entry + '\0';
  return text + '\0';
}

// An anonymous pipe whose end `childEnd` (0 read, 1 write) the child inherits.
void makePipe(HANDLE ends[2], int childEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&ends[0], &ends[1], &inherit, 0)) fail("CreatePipe");
  if (!::SetHandleInformation(ends[1 - childEnd], HANDLE_FLAG_INHERIT, 0)) fail("SetHandleInformation");
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

// A thread of the system's own, whose handle lets a read or write it is blocked in be cancelled:
// a process outside the job (one that left it) may hold a pipe open for good.
class IoThread {
 public:
  IoThread() = default;
  explicit IoThread(std::function<void()> body) : body_(std::move(body)) {
    handle_ = ::CreateThread(nullptr, 0, &IoThread::run, this, 0, nullptr);
    if (handle_ == nullptr) fail("CreateThread");
  }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;
  ~IoThread() {
    if (handle_ == nullptr) return;
    // Its stream ends with the child as a rule; a wait blocked past that is cancelled.
    while (::WaitForSingleObject(handle_, 100) == WAIT_TIMEOUT) ::CancelSynchronousIo(handle_);
    ::CloseHandle(handle_);
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<IoThread*>(self)->body_();
    return 0;
  }

  std::function<void()> body_;
  HANDLE handle_ = nullptr;
};

}  // namespace

// The child in a job that kills on close (the test's only handle to it: whatever ends the test
// ends the child and what it started), its pipes, and a thread per pipe: Windows has no poll for
// anonymous pipes, so each stream is read (or written) on its own and the test waits for news.
struct ToolProcess::Native {
  HANDLE job = nullptr;
  PROCESS_INFORMATION process{};
  std::unique_ptr<IoThread> writer;
  std::unique_ptr<IoThread> outReader;
  std::unique_ptr<IoThread> errReader;

  std::mutex mutex;
  std::condition_variable news;
  std::string out;  // what arrived and the test has not taken yet; guarded by mutex
  std::string err;  // guarded by mutex
  int open = 0;     // readers still reading; guarded by mutex

  // Reads `pipe` to its end into `into`; `text`: as a text stream, "\r\n" read as "\n".
  void read(HANDLE pipe, std::string Native::*into, bool text) {
    char buffer[4096];
    DWORD got = 0;
    bool carriageReturn = false;  // the last chunk ended in one, not yet passed on
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::string chunk(buffer, got);
      if (text) {
        if (carriageReturn) chunk.insert(0, 1, '\r');
        carriageReturn = chunk.back() == '\r';
        if (carriageReturn) chunk.pop_back();
        for (size_t at = chunk.find("\r\n"); at != std::string::npos; at = chunk.find("\r\n", at + 1))
          chunk.erase(at, 1);
      }
      std::lock_guard<std::mutex> lock(mutex);
      (this->*into) += chunk;
      news.notify_all();
    }
    ::CloseHandle(pipe);
    std::lock_guard<std::mutex> lock(mutex);
    if (carriageReturn) (this->*into) += '\r';
    --open;
    news.notify_all();
  }

  ~Native() {
    if (job != nullptr) ::TerminateJobObject(job, 1);
    writer.reset();
    outReader.reset();
    errReader.reset();
    closeHandle(process.hThread);
    closeHandle(process.hProcess);
    closeHandle(job);
  }
};

void ToolProcess::start(const std::vector<std::string>& argv, const ToolLaunch& launch) {
  if (launch.terminal) throw std::runtime_error("ToolLaunch::terminal: no pseudo-terminal on Windows");
  if (!launch.limits.empty()) throw std::runtime_error("ToolLaunch::limits: POSIX resource limits");
  native_.reset(new Native);
  Native& n = *native_;

  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    appendQuoted(line, arg);
  }
  // CreateProcess refuses a longer one (wine cuts it short instead).
  if (line.size() > commandLineLimit())
    throw std::length_error("a command line longer than 32767 characters");
  std::string environment = environmentBlock(launch.environment);

  HANDLE in[2];
  HANDLE out[2];
  HANDLE err[2];
  makePipe(in, 0);
  makePipe(out, 1);
  makePipe(err, 1);
  HANDLE standard[3] = {in[0], out[1], err[1]};
  for (const int fd : launch.closedInChild) {
    if (fd >= 0 && fd < 3) standard[fd] = nullptr;  // the child starts without it
  }
  std::vector<HANDLE> inherited;
  for (HANDLE handle : standard) {
    if (handle != nullptr) inherited.push_back(handle);
  }
  // Only the standard handles reach the child, however many others are inheritable meanwhile.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    fail("InitializeProcThreadAttributeList");
  if (!inherited.empty() &&
      !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    fail("UpdateProcThreadAttribute");
  }
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard[0];
  startup.StartupInfo.hStdOutput = standard[1];
  startup.StartupInfo.hStdError = standard[2];
  startup.lpAttributeList = attributes;

  n.job = ::CreateJobObjectA(nullptr, nullptr);
  if (n.job == nullptr) fail("CreateJobObjectA");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(n.job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    fail("SetInformationJobObject");

  const BOOL started = ::CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, !inherited.empty(),
                                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                                        nullptr, &startup.StartupInfo, &n.process);
  const DWORD startError = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  closeHandle(in[0]);
  closeHandle(out[1]);
  closeHandle(err[1]);
  if (!started) {
    for (HANDLE handle : {in[1], out[0], err[0]}) ::CloseHandle(handle);
    throw std::system_error(static_cast<int>(startError), std::system_category(),
                            "CreateProcessA " + argv[0]);
  }
  if (!::AssignProcessToJobObject(n.job, n.process.hProcess)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(n.process.hProcess, 1);
    for (HANDLE handle : {in[1], out[0], err[0]}) ::CloseHandle(handle);
    throw std::system_error(static_cast<int>(error), std::system_category(), "AssignProcessToJobObject");
  }
  ::ResumeThread(n.process.hThread);

  n.open = 1;
  n.errReader = std::make_unique<IoThread>([&n, pipe = err[0]] { n.read(pipe, &Native::err, true); });
  if (launch.closeOutput) {
    ::CloseHandle(out[0]);  // a reader that went away
  } else {
    ++n.open;
    n.outReader = std::make_unique<IoThread>(
        [&n, pipe = out[0], text = launch.textOutput] { n.read(pipe, &Native::out, text); });
  }
  // The input is written whole, then closed; a child that stops reading breaks the pipe.
  n.writer = std::make_unique<IoThread>([pipe = in[1], input = input_] {
    size_t written = 0;
    while (written < input.size()) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size() - written, 1 << 16));
      if (!::WriteFile(pipe, input.data() + written, chunk, &wrote, nullptr)) break;
      written += wrote;
    }
    ::CloseHandle(pipe);
  });
}

void ToolProcess::NativeEnd::operator()(Native* native) const { delete native; }

ToolProcess::~ToolProcess() = default;

bool ToolProcess::pump() {
  Native& n = *native_;
  std::unique_lock<std::mutex> lock(n.mutex);
  if (expired_) return false;
  const auto arrived = [&n] { return !n.out.empty() || !n.err.empty(); };
  if (!n.news.wait_until(lock, deadline_, [&] { return n.open == 0 || arrived(); })) {
    expired_ = true;
    return false;
  }
  if (!arrived()) return false;  // every stream ended
  result_.out += n.out;
  result_.err += n.err;
  n.out.clear();
  n.err.clear();
  return true;
}

void ToolProcess::requestStop(StopRequest how) {
  if (how == StopRequest::kHangUp) throw std::invalid_argument("no hang-up to send on Windows");
  // What a console does to deliver a control event: a new thread in the process at the system's
  // control routine, which calls the handlers the process set.
  const DWORD event = how == StopRequest::kInterrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) fail("CtrlRoutine");
  const HANDLE thread =
      ::CreateRemoteThread(native_->process.hProcess, nullptr, 0, routine,
                           reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) fail("CreateRemoteThread");
  ::CloseHandle(thread);
}

size_t ToolProcess::commandLineLimit() { return 32767; }

// After CTRL_CLOSE_EVENT the system's control routine ends the process once its handlers return.
std::vector<StopRequest> ToolProcess::orderlyStopRequests() {
  return {StopRequest::kInterrupt, StopRequest::kTerminate};
}

unsigned long ToolProcess::pid() const { return native_->process.dwProcessId; }

void ToolProcess::kill() { ::TerminateJobObject(native_->job, 1); }

int ToolProcess::reap() {
  Native& n = *native_;
  ::WaitForSingleObject(n.process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(n.process.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace vorn::test
