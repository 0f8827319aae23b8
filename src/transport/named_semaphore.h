// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// NamedSemaphore: one named counting semaphore of a channel, opened by the remote end or created by
// the host end, and the one function through which every wait on a semaphore goes, at both ends.
// Only the creating end removes the name, in removeName() or else in the destructor.
//
// The platforms (named_semaphore_posix.cpp, named_semaphore_win32.cpp) honour one contract, with
// these differences:
// - POSIX (sem_open, "/" + name): the semaphore lives in a mapped file that another process may
//   shrink: its page is guarded (MappingGuard), and signal() and wait() then raise instead of the
//   process taking SIGBUS. removeName() unlinks the name at once.
// - Windows (OpenSemaphoreA with SEMAPHORE_ALL_ACCESS, CreateSemaphoreA, ReleaseSemaphore,
//   WaitForSingleObject; the name as it is): a kernel object, nothing to shrink. Its name goes with
//   its last handle, which no end can hasten: removeName() only marks it done, and a killed host
//   leaves no name behind. Created with access for the current user alone; open() checks the owner.
//
// Thread safety: open()/create() and destruction on one thread; signal(), wait() and pending() from
// any; removeName() on one thread at a time.
#pragma once

#include <string>

#include "transport/mapping_guard.h"
#include "transport/native_handles.h"
#include "transport/spin_budget.h"
#include "transport/wait_monitor.h"

namespace Remote {

class NamedSemaphore {
 public:
  // Composes the name "<baseName>_<channelName>.<role>"; opens nothing.
  NamedSemaphore(const std::string& baseName, const std::string& channelName, const std::string& role);
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;
  ~NamedSemaphore();

  // Remote end: opens the existing semaphore. Raises RemoteException "Error Opening Semaphore" when
  // it cannot be opened, or when it belongs to another user than this program's or root (detail:
  // the system's text for EACCES).
  void open();

  // Host end: creates the semaphore exclusively, for this user alone (mode 0600), count 0. Raises
  // "Error Creating Semaphore" (errorNumber EEXIST, on Windows ERROR_ALREADY_EXISTS, when the name
  // is taken; on POSIX ENOSPC or EFBIG when its file finds no room or exceeds the file-size limit,
  // and no SIGXFSZ reaches the process).
  void create();

  // Host end: removes the name now (POSIX; on Windows it goes with the last handle); the semaphore
  // lives on while open. Nothing happens at the remote end or the second time.
  void removeName();

  // Raises the count by one. Raises "Error Releasing Semaphore" when the system refuses (the count
  // would pass its maximum), "Shared Object Shrunk" when another process shrank the semaphore's
  // file (POSIX).
  void signal();

  // Lowers the count by one, blocking until that is possible. Where more than one CPU is online it
  // first spins briefly (SpinBudget, at most tens of microseconds), once per wait: an idle wait
  // spins its bound once and then blocks. Without a monitor there is no time
  // limit; with one, the wait runs in slices of the monitor's slice() and asks the monitor between them
  // and, through checkSignalled(), once it has lowered the count (its exception ends the wait). An
  // interruption by a signal is no failure: the wait goes on.
  // Raises "Error Waiting On Semaphore" when the wait fails otherwise, "Shared Object Shrunk" as
  // signal() does (without a monitor, a wait that began on a shrunk file may never end).
  void wait(WaitMonitor* monitor, const char* channel, const char* awaited);

  // Whether the count is above 0: a signal given that nobody has taken yet. False when the count
  // cannot be read.
  bool pending() const;

  const std::string& name() const { return name_; }
  // The open semaphore; null before open()/create().
  SemaphoreHandle handle() const { return semaphore_; }

 private:
  SemaphoreHandle semaphore_ = nullptr;
  std::string name_;
  std::string platformName_;
  bool named_ = false;  // the name this end created is still there
  MappingGuard guard_;
  SpinBudget spin_;

  void throwIfLost() const {
    if (guard_.lost()) throwLost();
  }
  [[noreturn]] void throwLost() const;
};

// The check open() makes on a semaphore it has just opened under the object name `name`: true when
// it belongs to another user than this program's (or root, or on Windows the system). On POSIX,
// where the semaphore is a file mapped at `semaphore`, also when the file now under that name is
// not the one mapped (another was swapped in after the open). A function of its own so that a test
// can swap the file between the open and the check.
bool ownedByAnotherUser(SemaphoreHandle semaphore, const std::string& name);

}  // namespace Remote
