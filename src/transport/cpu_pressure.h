// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::CpuPressure: whether this machine has CPUs to spare for spinning. A spinning wait keeps
// its CPU busy while the peer works; with more runnable threads than CPUs, it takes the CPU the peer
// (or another session's thread) needs, and blocking does better. The count of runnable threads
// comes from the system (runnableThreads()) at most every kRefresh, and the answer has hysteresis:
// spinning stops once the runnable threads exceed the CPUs this process may use, and resumes once
// they are at most half of them, so that the threads that stop spinning do not turn it on again at
// once. Within one process, at most half the CPUs spin at once. Measured with 16 sessions of one
// host on 16 CPUs, a looser bound (one and a half times the CPUs) made 10 to 20 % fewer calls than
// blocking did.
// Where the count cannot be read, spinning is allowed, within that bound.
//
// Thread safety: spareCpus() from any thread; one caller at a time refreshes.
#pragma once

#include <chrono>

namespace Remote {

class CpuPressure {
 public:
  static constexpr std::chrono::milliseconds kRefresh{10};

  // True while spinning may pay: the machine had CPUs to spare when it was last looked at.
  static bool spareCpus();

  // A place among this process's spinning threads, of which at most half the CPUs may spin at
  // once: each spinning thread waits for a peer that needs a CPU of its own. False: block instead.
  // Every true is followed by one leaveSpin().
  static bool enterSpin();
  static void leaveSpin();

  // The decision for `runnable` threads on `cpus` CPUs when spinning was `spinning` before.
  static bool decide(bool spinning, long runnable, long cpus);

  // Makes spareCpus() answer `answer` whatever the machine's state (1 or 0); -1 looks again.
  static void assumeForTesting(int answer);
};

}  // namespace Remote
