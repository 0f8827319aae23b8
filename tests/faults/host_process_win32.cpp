// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <algorithm>

#include "host_process.h"

namespace vorn::test {
namespace {

constexpr DWORD kPollMs = 5;
// A terminated process cannot refuse to end; only one stuck in the system takes this long.
constexpr DWORD kEndTimeoutMs = 20000;

}  // namespace

struct HostProcess::State {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;  // the reading end of the host's standard output
};

HostProcess::HostProcess(const std::string& mode) : state_(std::make_unique<State>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE write = nullptr;
  if (!::CreatePipe(&state_->output, &write, &inheritable, 0)) return;
  ::SetHandleInformation(state_->output, HANDLE_FLAG_INHERIT, 0);
  // Its errors go where this process's go, through an inheritable copy.
  HANDLE error = nullptr;
  const HANDLE ownError = ::GetStdHandle(STD_ERROR_HANDLE);
  if (ownError != nullptr && ownError != INVALID_HANDLE_VALUE)
    ::DuplicateHandle(::GetCurrentProcess(), ownError, ::GetCurrentProcess(), &error, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
  std::string line = "\"" + selfPath() + "\" --child=" + mode;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = error;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &state_->process))
    state_->process = PROCESS_INFORMATION{};
  ::CloseHandle(write);
  if (error != nullptr) ::CloseHandle(error);
}

HostProcess::~HostProcess() {
  killAndReap();
  if (state_->output != nullptr) ::CloseHandle(state_->output);
}

bool HostProcess::started() const { return state_->process.hProcess != nullptr; }

bool HostProcess::readSome(std::string& into, std::chrono::milliseconds timeout) {
  // An anonymous pipe has no waits with a timeout: it is peeked at until something is there.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(state_->output, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) {
      char chunk[256];
      DWORD got = 0;
      if (!::ReadFile(state_->output, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr) ||
          got == 0)
        return false;
      into.append(chunk, got);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return true;
    ::Sleep(kPollMs);
  }
}

void HostProcess::killAndReap() {
  if (state_->process.hProcess == nullptr) return;
  ::TerminateProcess(state_->process.hProcess, kKilledStatus);
  ::WaitForSingleObject(state_->process.hProcess, kEndTimeoutMs);
  ::CloseHandle(state_->process.hThread);
  ::CloseHandle(state_->process.hProcess);
  state_->process = PROCESS_INFORMATION{};
}

OrphanReaper::OrphanReaper() { ok_ = true; }

OrphanReaper::~OrphanReaper() = default;

void OrphanReaper::reapEnded() {}

std::optional<ProcessEnd> orphanedRemoteEnd() { return std::nullopt; }

}  // namespace vorn::test
