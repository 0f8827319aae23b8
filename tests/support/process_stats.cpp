// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "support/process_stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorn::test {
namespace {

// Entries of a /proc folder, "." and ".." left out.
size_t entriesOf(const std::string& path) {
  // A folder that cannot be opened counts as 0 entries, the same as an empty one, so callers
  // cannot tell the two apart.
  size_t count = 0;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      // This drops every name that starts with a dot, not just "." and ".."; the folders read here
      // hold plain numbers, so nothing else is lost.
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// The whole of a small /proc file, or "" when it cannot be read. Any process of the machine may end
// between the opening and the reading (the read then fails with ESRCH), which a stream's buffer
// would throw out of istreambuf_iterator.
std::string smallProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

uint64_t residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Searching backwards from position 0 can match only at the start of the line. strtoull skips
    // the blanks and stops at the unit: "VmRSS:    2048 kB" gives 2048 * 1024 = 2097152.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

size_t openDescriptors() {
  // The folder's own descriptor, open while it is read, is not counted.
  const size_t entries = entriesOf("/proc/self/fd");
  // The guard keeps an unreadable folder at 0; the unsigned subtraction would otherwise wrap to a
  // huge count.
  return entries > 0 ? entries - 1 : 0;
}

size_t threadCount() { return entriesOf("/proc/self/task"); }

size_t mappingCount() {
  std::ifstream maps("/proc/self/maps");
  size_t lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return children;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    const std::string text = smallProcFile(std::string("/proc/") + entry->d_name + "/stat");
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so parse after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == self) children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return children;
}

std::vector<std::string> sharedObjectsOf(const std::vector<std::string>& baseNames) {
  std::vector<std::string> left;
  DIR* dir = ::opendir("/dev/shm");
  if (dir == nullptr) return left;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    for (const std::string& base : baseNames) {
      // An empty base name is contained in every name and would report the whole folder. The break
      // lists an entry once even when several base names match it.
      if (!base.empty() && name.find(base) != std::string::npos) {
        left.push_back(name);
        break;
      }
    }
  }
  ::closedir(dir);
  return left;
}

}  // namespace vorn::test
