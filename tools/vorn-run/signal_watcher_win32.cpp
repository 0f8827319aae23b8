// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/mutex.h"
#include "vorn-run/console_events_win32.h"
#include "vorn-run/signal_watcher.h"

namespace vorn {

// The console's events, queued by the control handler (which runs on a thread the system makes for
// each event) for the watcher's thread, and the event object that wakes that thread.
struct SignalWatcher::Source {
  HANDLE wakeUp = nullptr;
  Remote::Mutex mutex;
  std::deque<Request> pending;

  Source() {
    wakeUp = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (wakeUp == nullptr) {
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEventA");
    }
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() { ::CloseHandle(wakeUp); }
};

namespace {

// The one watcher's source the handler feeds; one SignalWatcher at a time.
Remote::Mutex activeMutex;
SignalWatcher::Source* active = nullptr;

// Set once no watcher lives (manual reset): what a handler of a closing event waits for.
HANDLE watcherGone() {
  static const HANDLE gone = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
  return gone;
}

bool endsTheProcess(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

}  // namespace

BOOL WINAPI onConsoleEvent(DWORD event) {
  // Ctrl-C and Ctrl-Break are the user's; closing the console, logging off and shutting down are
  // the terminal going away (SIGHUP).
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !endsTheProcess(event)) return FALSE;
  {
    Remote::MutexLock lock(activeMutex);
    if (active == nullptr) return FALSE;  // the default: the process ends
    {
      Remote::MutexLock queued(active->mutex);
      active->pending.push_back(SignalWatcher::Request::kInterrupt);
    }
    ::SetEvent(active->wakeUp);
  }
  // The system ends the process once the handler of one of the latter three returns, and the job
  // object then kills the remote. Waiting here lets the run end as SIGHUP ends it on POSIX: the
  // module asked to cancel, then killed past the grace period, and the remote ended in order.
  if (endsTheProcess(event) && watcherGone() != nullptr) {
    ::WaitForSingleObject(watcherGone(), static_cast<DWORD>(kConsoleClosingWait.count()));
  }
  return TRUE;
}

// Nothing to block: console events reach only the handler the watcher installs.
void SignalWatcher::blockSignals() {}

SignalWatcher::SignalWatcher(std::chrono::milliseconds grace, std::function<void(const std::string&)> say)
    : grace_(grace), say_(std::move(say)), source_(std::make_unique<Source>()) {
  {
    Remote::MutexLock lock(activeMutex);
    active = source_.get();
    if (watcherGone() != nullptr) ::ResetEvent(watcherGone());
  }
  if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
    const DWORD error = ::GetLastError();
    Remote::MutexLock lock(activeMutex);
    active = nullptr;
    if (watcherGone() != nullptr) ::SetEvent(watcherGone());
    throw std::system_error(static_cast<int>(error), std::system_category(), "SetConsoleCtrlHandler");
  }
  try {
    thread_ = std::thread(&SignalWatcher::watch, this);
  } catch (const std::system_error& e) {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    Remote::MutexLock lock(activeMutex);
    active = nullptr;
    if (watcherGone() != nullptr) ::SetEvent(watcherGone());
    throw std::runtime_error("cannot start the thread that watches for Ctrl-C: " + e.code().message());
  }
}

SignalWatcher::~SignalWatcher() {
  // The run has ended: a handler waiting on a closing console may return now. Before the handler
  // goes: the system calls handlers under the console's lock, which SetConsoleCtrlHandler takes too.
  {
    Remote::MutexLock lock(activeMutex);
    if (active == source_.get()) {
      active = nullptr;
      if (watcherGone() != nullptr) ::SetEvent(watcherGone());
    }
  }
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  {
    Remote::MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  if (canceller_.joinable()) canceller_.join();
}

void SignalWatcher::wake() { ::SetEvent(source_->wakeUp); }

void SignalWatcher::watch() {
  for (;;) {
    const std::optional<std::chrono::milliseconds> left = nextWait();
    if (!left) return;
    const DWORD timeout = *left == kNoEnd ? INFINITE : static_cast<DWORD>(left->count());
    const DWORD woken = ::WaitForSingleObject(source_->wakeUp, timeout);
    if (woken == WAIT_TIMEOUT) {
      onGraceOver();
      continue;
    }
    if (woken != WAIT_OBJECT_0) return;
    for (;;) {
      Request request;
      {
        Remote::MutexLock lock(source_->mutex);
        if (source_->pending.empty()) break;
        request = source_->pending.front();
        source_->pending.pop_front();
      }
      onRequest(request);
    }
  }
}

// Windows' console has no Ctrl-Z that stops a program; nothing asks for this.
void SignalWatcher::stopWithTheRemote() {}

void SignalWatcher::killProcess(int pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;  // it ended meanwhile
  // The code says what ended it: "ended by Ctrl-C" in the session's report.
  ::TerminateProcess(process, 0xC000013A);
  ::CloseHandle(process);
}

}  // namespace vorn
