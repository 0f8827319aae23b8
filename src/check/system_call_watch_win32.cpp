// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Windows has no counterpart of a seccomp user notification: nothing lets a process see, from
// inside, each system call its threads make and let it go on. The watch does not run, the module
// runs unwatched, and status() says so; the rest of the checking mode works as elsewhere.

#include <atomic>

#include "check/system_call_watch.h"

namespace Remote {
namespace {

constexpr const char kNotHere[] = "no system-call watch on Windows (it is a Linux seccomp mechanism)";
std::atomic<bool> asked{false};

}  // namespace

std::string SystemCallWatch::start() {
  asked.store(true, std::memory_order_release);
  return kNotHere;
}

bool SystemCallWatch::running() { return false; }

std::string SystemCallWatch::status() { return asked.load(std::memory_order_acquire) ? kNotHere : "off"; }

// Nothing is recorded, so nothing needs keeping quiet.
SystemCallWatch::Quiet::Quiet() : previous_(0) {}

SystemCallWatch::Quiet::~Quiet() = default;

}  // namespace Remote
