// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// NamedSemaphore: one named counting semaphore of a channel, opened by the remote end or created by
// the host end, and the one function through which every wait on a semaphore goes, at both ends.
// Only the creating end removes the name, in removeName() or else in the destructor. The
// semaphore lives in a mapped file that another process may shrink: its page is guarded
// (MappingGuard), and signal() and wait() then raise instead of the process taking SIGBUS.
//
// Thread safety: open()/create() and destruction on one thread; signal() and wait() from any;
// removeName() on one thread at a time.
#pragma once

#include <semaphore.h>

#include <string>

#include "transport/mapping_guard.h"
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

  // Host end: creates the semaphore exclusively, mode 0600, count 0. Raises "Error Creating
  // Semaphore" (errorNumber EEXIST when the name is taken, ENOSPC or EFBIG when its file finds no
  // room or exceeds the file-size limit; no SIGXFSZ reaches the process).
  void create();

  // Host end: removes the name now; the semaphore lives on while open. Nothing happens at the
  // remote end or the second time.
  void removeName();

  // Raises the count by one. Raises "Error Releasing Semaphore" when the system refuses, "Shared
  // Object Shrunk" when another process shrank the semaphore's file.
  void signal();

  // Lowers the count by one, blocking until that is possible. Where more than one CPU is online it
  // first spins briefly (SpinBudget, at most tens of microseconds), once per wait: an idle wait
  // spins its bound once and then blocks. Without a monitor there is no time
  // limit; with one, the wait runs in slices of at most kWaitSlice and asks the monitor between them
  // and, through checkSignalled(), once it has lowered the count (its exception ends the wait). An
  // interruption by a signal is no failure: the wait goes on.
  // Raises "Error Waiting On Semaphore" when the wait fails otherwise, "Shared Object Shrunk" as
  // signal() does (without a monitor, a wait that began on a shrunk file may never end).
  void wait(WaitMonitor* monitor, const char* channel, const char* awaited);

  const std::string& name() const { return name_; }
  sem_t* handle() const { return semaphore_; }

 private:
  sem_t* semaphore_ = SEM_FAILED;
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

// The check open() makes on a semaphore it has just opened under the object name `name` and that
// is mapped at `semaphore`: true when the file now under that name is not the one mapped (another
// was swapped in after the open), or when it belongs to another user than this program's or root.
// A function of its own so that a test can swap the file between the open and the check.
bool ownedByAnotherUser(const sem_t* semaphore, const std::string& name);

}  // namespace Remote
