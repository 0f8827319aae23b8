// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/reach_summary.h"

#include <algorithm>
#include <cstdio>

#include "sandbox/sandbox.h"

namespace vorn {
namespace {

// The values index both `reached` and kinds(), so their order must match the names listed there.
// kKinds stays last because it is the number of kinds and sizes `reached`.
enum Kind { kFiles, kNetwork, kProcesses, kThreads, kSignals, kTracing, kKinds };

// The process's own entries, and what the remote itself reads while it serves (its spin wait asks
// the machine's load); a module's reads of these are not told apart from the remote's.
const char* const kOwnProcess[] = {"/proc/self", "/proc/thread-self", "/proc/loadavg", nullptr};
const char* const kHarmlessDevices[] = {"/dev/null",   "/dev/zero",    "/dev/full",
                                        "/dev/random", "/dev/urandom", nullptr};

// True for the folder itself and for what lies below it, compared as text. The character after the
// prefix must be a slash, so "/proc/self/maps" is under "/proc/self" but "/proc/selfish" is not.
// An empty folder holds nothing; otherwise it would be a prefix of every path.
bool under(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

// The lists carry no length: the loop stops at their closing nullptr, which each of them must
// keep.
bool underAny(const std::string& path, const char* const* folders) {
  for (const char* const* folder = folders; *folder != nullptr; ++folder) {
    if (under(path, *folder)) return true;
  }
  return false;
}

bool outside(const std::string& path, const std::string& moduleFolder) {
  return !under(path, moduleFolder) && !underAny(path, Remote::Sandbox::kSystemReadable) &&
         !underAny(path, kOwnProcess) && !underAny(path, kHarmlessDevices);
}

std::string started(uint64_t count) { return std::to_string(count) + " started"; }

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

const std::vector<std::string>& ReachSummary::kinds() {
  static const std::vector<std::string> names = {"files",   "network", "processes",
                                                 "threads", "signals", "tracing"};
  return names;
}

// A name that is not in kinds() gives the index one past the last kind, and at() then throws
// std::out_of_range instead of returning a wrong list. The reference points into this summary and
// lives no longer than it.
const std::vector<std::string>& ReachSummary::of(const std::string& kind) const {
  const auto at = std::find(kinds().begin(), kinds().end(), kind);
  return reached.at(static_cast<size_t>(at - kinds().begin()));
}

ReachSummary ReachSummary::of(const RemoteFacts& facts, const std::string& moduleFolder,
                              const std::vector<std::string>& forbidden) {
  ReachSummary summary;
  // Every kind gets its list up front, so the pushes below, the note and of() can index a kind for
  // which nothing was recorded.
  summary.reached.resize(kKinds);
  std::vector<std::string> local;  // unix sockets: shown, but not network
  for (const RemoteFacts::Touch& touch : facts.touched) {
    const std::string& k = touch.kind;
    if (k == "file-read" || k == "file-write") {
      if (outside(touch.detail, moduleFolder)) {
        summary.reached[kFiles].push_back((k == "file-read" ? "read " : "write ") + touch.detail);
      }
    } else if (k == "socket" || k == "connect") {
      // Details starting with "unix" go to `local`, which the note shows but of("network") does
      // not return, so forbidding network does not fail on them.
      const bool unix = touch.detail.compare(0, 4, "unix") == 0;
      (unix ? local : summary.reached[kNetwork]).push_back(k + " " + touch.detail);
    } else if (k == "process") {
      // Started processes and the programs run share one kind, so forbidding processes covers
      // both. Here only the number matters: a count of 3 becomes "3 started".
      summary.reached[kProcesses].push_back(started(touch.count));
    } else if (k == "program") {
      summary.reached[kProcesses].push_back("ran " + touch.detail);
    } else if (k == "thread") {
      summary.reached[kThreads].push_back(started(touch.count));
    } else if (k == "signal") {
      summary.reached[kSignals].push_back(touch.detail);
    } else if (k == "trace") {
      summary.reached[kTracing].push_back(touch.detail);
    }
  }
  std::string note;
  for (size_t kind = 0; kind < kKinds; ++kind) {
    const std::vector<std::string>& items = summary.reached[kind];
    // Kinds without entries are written as "none", giving for example "files: read /etc/hostname;
    // network: none; processes: 2 started".
    note += (note.empty() ? "" : "; ") + kinds()[kind] + ": " + (items.empty() ? "none" : joined(items));
  }
  if (!local.empty()) note += "; local sockets: " + joined(local);
  // Only the number of these is known, not their kinds, so they appear in the note and take no
  // part in the failures below.
  if (facts.touchedMore > 0) note += "; and " + std::to_string(facts.touchedMore) + " more not recorded";
  char usage[96];
  // The units are converted for reading: 1500000 microseconds print as 1.50 s and 2048 KiB as 2.0
  // MiB.
  std::snprintf(usage, sizeof usage, "; CPU %.2f s, peak memory %.1f MiB, %u descriptors open",
                static_cast<double>(facts.cpuMicroseconds) / 1e6,
                static_cast<double>(facts.peakResidentKiB) / 1024.0, facts.descriptors);
  summary.note = note + usage;

  for (const std::string& kind : forbidden) {
    const std::vector<std::string>& items = summary.of(kind);
    if (items.empty()) continue;
    // One failure per forbidden kind, naming everything reached of that kind, however many entries
    // there are.
    summary.failures.push_back(Failure{"the whole run", "--forbid " + kind,
                                       "the module reached " + kind + " (" + joined(items) +
                                           "), which --forbid " + kind + " does not allow"});
  }
  return summary;
}

}  // namespace vorn
