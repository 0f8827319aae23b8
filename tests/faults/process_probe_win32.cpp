// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <utility>

#include "process_probe.h"

namespace vorn::test {

// Follows processes through open handles and finds a remote's group by walking parent ids in a
// system snapshot. Each probe shares one record, whose handle is closed with its last owner;
// waiting, killing and the exit code all go through that handle, not through a fresh lookup of the
// pid. The creation time kept beside it lets the group walk reject children older than their
// supposed parent.
struct SeenProcess::State {
  HANDLE process = nullptr;
  unsigned long pid = 0;
  unsigned long long created = 0;  // 100 ns ticks: a parent is older than its child

  ~State() {
    if (process != nullptr) ::CloseHandle(process);
  }
};

namespace {

// Wine answers IsProcessInJob only with the full query right.
constexpr DWORD kAccess = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE;

// Joins the two 32-bit halves into one comparable number: high 1 and low 5 give 4294967301.
std::optional<unsigned long long> creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A process handle becomes signalled when its process ends, so a wait of zero polls without
// blocking and needs no reading of exit codes.
bool ended(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// Every process that runs now, as (pid, parent's pid).
std::vector<std::pair<unsigned long, unsigned long>> processList() {
  std::vector<std::pair<unsigned long, unsigned long>> list;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry))
    list.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  ::CloseHandle(snapshot);
  return list;
}

}  // namespace

std::optional<SeenProcess> SeenProcess::of(unsigned long pid) {
  const HANDLE process = ::OpenProcess(kAccess, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return std::nullopt;
  // The record owns the handle from here on, so the early return below closes it too.
  auto state = std::make_shared<State>();
  state->process = process;
  state->pid = pid;
  const std::optional<unsigned long long> created = creationTime(process);
  // A process that has ended can still be opened while another handle keeps its object alive,
  // hence the second check.
  if (!created || ended(process)) return std::nullopt;
  state->created = *created;
  return SeenProcess(std::move(state));
}

unsigned long SeenProcess::pid() const { return state_->pid; }

bool SeenProcess::running() const { return !ended(state_->process); }

void SeenProcess::kill() const {
  if (running()) ::TerminateProcess(state_->process, kKilledStatus);
}

std::optional<ProcessEnd> SeenProcess::awaitEnd(std::chrono::milliseconds bound) const {
  // Clamped so that a negative bound becomes 0 and a huge one stays below INFINITE, which would
  // wait for good.
  const auto ms = std::min<long long>(std::max<long long>(bound.count(), 0), INFINITE - 1);
  if (::WaitForSingleObject(state_->process, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(state_->process, &code)) return std::nullopt;
  return ProcessEnd{static_cast<int>(code), std::nullopt};
}

bool SeenProcess::inGroupOf(const SeenProcess& remote) const {
  BOOL inJob = FALSE;
  // The null job asks about any job at all, so the descent from the remote is checked as well.
  if (!::IsProcessInJob(state_->process, nullptr, &inJob) || !inJob) return false;
  const std::vector<unsigned long> members = runningGroupMembers(remote);
  return std::find(members.begin(), members.end(), state_->pid) != members.end();
}

std::vector<unsigned long> runningGroupMembers(const SeenProcess& remote) {
  std::vector<unsigned long> members;
  // An ended remote is left out, but the walk still starts from its pid, so surviving children are
  // found.
  if (remote.running()) members.push_back(remote.pid());
  const auto list = processList();
  // From the remote down, each generation by its parent's id; the parent's age tells its own
  // children from those of a later owner of its pid.
  std::vector<std::pair<unsigned long, unsigned long long>> parents{{remote.pid(), remote.state_->created}};
  while (!parents.empty()) {
    const auto [parent, parentCreated] = parents.back();
    parents.pop_back();
    for (const auto& [pid, parentPid] : list) {
      if (parentPid != parent || pid == parent) continue;
      const std::optional<SeenProcess> child = SeenProcess::of(pid);
      // Drops processes that ended since the snapshot or cannot be opened. With a parent created
      // at tick 500, a child from 400 is dropped and one from 500 kept.
      if (!child || child->state_->created < parentCreated) continue;
      // Each pid is queued at most once, so the walk ends.
      if (std::find(members.begin(), members.end(), pid) != members.end()) continue;
      members.push_back(pid);
      parents.emplace_back(pid, child->state_->created);
    }
  }
  return members;
}

std::vector<unsigned long> groupMembers(const SeenProcess& remote) { return runningGroupMembers(remote); }

}  // namespace vorn::test
