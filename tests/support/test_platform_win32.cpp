// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <bcrypt.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "support/test_platform.h"

namespace vorn::test {
namespace {

// Gives the shared tests their Windows answers about named objects, processes, error numbers and
// hashes. Existence is tested by opening an object by name, and the handle is closed at once,
// since holding it would itself keep the name alive. Process ends carry an exit status and no
// signal. The functions share no state, so they can be called in any order.
bool found(HANDLE object) {
  if (object == nullptr) return false;
  ::CloseHandle(object);
  return true;
}

}  // namespace

unsigned long currentProcessId() { return ::GetCurrentProcessId(); }

std::string selfPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A path that fits returns its length without the terminator, so n is below the buffer size. A
    // cut one returns the full size, and the buffer grows from 260 to 520 and so on.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: a longer path
  }
}

// An object lives while any handle to it is open: found by name, it is still there.
bool segmentExists(const std::string& name) {
  return found(::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
}
bool semaphoreExists(const std::string& name) {
  return found(::OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str()));
}

int missingObjectError() { return ERROR_FILE_NOT_FOUND; }
int nameTakenError() { return ERROR_ALREADY_EXISTS; }

bool processEnded(unsigned long pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;  // gone: its last handle closed
  // A process that has ended can still be opened while someone holds a handle to it, so opening it
  // proves nothing. Its object is signalled once it ends, and the zero timeout asks without
  // waiting.
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

void killProcess(unsigned long pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, kKilledStatus);
  ::CloseHandle(process);
}

ProcessEnd processKilledEnd() { return {kKilledStatus, std::nullopt}; }

int processKilledStatus() { return kKilledStatus; }

// An access violation becomes the exit status; as an int, 0xC0000005 is -1073741819.
ProcessEnd nullWriteEnd() { return {static_cast<int>(0xC0000005u), std::nullopt}; }
// The C runtime's abort exits with status 3.
ProcessEnd abortEnd() { return {3, std::nullopt}; }

bool namesGoWhileInUse() { return false; }

// A job made here with kill-on-close: one that does not report that flag back tells nothing.
bool resourceLimitsEnforced() {
  const HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION set{};
  set.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION read{};
  const bool readable =
      ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &set, sizeof set) &&
      ::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &read, sizeof read, nullptr) &&
      (read.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0;
  ::CloseHandle(job);
  return readable;
}

std::optional<int> cpuTimeLimitSignal() { return std::nullopt; }

// A process always holds a few handles of its own: a count of none is no count.
bool processHandleCountKnown() {
  DWORD handles = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &handles) != 0 && handles > 0;
}

std::string systemSha256(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The iterators read the stream's buffer and leave its state flags alone, so this catches a file
  // that could not be opened. An empty file passes and is hashed as zero bytes.
  if (!file.good() && !file.eof()) return std::string();
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // These calls return a negative status on failure. The chain stops at the first one, and a
  // handle not yet made stays null for the cleanup below.
  const bool done = ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
                    ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
                    ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                     static_cast<ULONG>(bytes.size()), 0) >= 0 &&
                    ::BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
  // The hash goes before the algorithm provider it was created from.
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    // High half first: 0xa7 becomes "a7", and 32 bytes give 64 lowercase digits, the form
    // sha256sum prints.
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
  }
  return text;
}

void sleepUntilKilled() {
  for (;;) ::Sleep(INFINITE);
}

void endAfter(std::chrono::seconds delay) {
  // The delay is captured by value because this function returns while the detached thread still
  // sleeps.
  std::thread([delay] {
    std::this_thread::sleep_for(delay);
    ::TerminateProcess(::GetCurrentProcess(), 14);
  }).detach();
}

}  // namespace vorn::test
