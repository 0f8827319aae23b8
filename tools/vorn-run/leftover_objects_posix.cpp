// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "vorn-run/leftover_objects.h"
#include "vorn-run/run_error.h"
#include "vorn-run/system_text.h"

namespace vorn {
namespace {

// Finds and deletes shared objects left behind in a folder, judging by name, file type, owner, age
// and current use. removeUnused() collects the candidates, has inUse() walk the process file
// system once for all of them, then deletes each candidate that this snapshot does not match. A
// folder that cannot be listed or a name that cannot be deleted raises the error built here, while
// a process that cannot be examined is skipped.
RunError cleanupError(const std::string& what) {
  return RunError(ExitCode::kInputOutput, "cleanup: " + what);
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw cleanupError("cannot read " + folder + ": " + systemText(errno));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool isNumber(const std::string& text) {
  // The search also finds no other character in an empty string, which therefore needs its own
  // test.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// What the processes use: the inodes in `folder` they map or hold open, and their command lines'
// words. A process that ended meanwhile, or that cannot be looked into, is passed over.
struct InUse {
  std::set<ino_t> inodes;
  std::set<std::string> words;
};

InUse inUse(const std::string& folder, dev_t device, const std::string& proc) {
  InUse used;
  // The closing slash keeps a sibling apart: /dev/shmem/x does not contain "/dev/shm/".
  const std::string prefix = folder + "/";
  for (const std::string& pid : entries(proc)) {
    if (!isNumber(pid)) continue;
    const std::string dir = proc + "/" + pid;
    {
      std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
      std::string word;
      while (std::getline(cmdline, word, '\0')) used.words.insert(word);
    }
    std::ifstream maps(dir + "/maps");
    // address perms offset device inode path
    std::string line;
    while (std::getline(maps, line)) {
      if (line.find(prefix) == std::string::npos) continue;
      std::istringstream fields(line);
      std::string address, perms, offset, dev;
      unsigned long inode = 0;
      // A line "7f00-7f10 rw-s 0 00:19 42 /dev/shm/x" adds inode 42; a line with fewer fields adds
      // nothing.
      if (fields >> address >> perms >> offset >> dev >> inode) used.inodes.insert(static_cast<ino_t>(inode));
    }
    const std::string fds = dir + "/fd";
    DIR* fdDir = ::opendir(fds.c_str());
    // What the command line and the maps gave stays in the sets even when the descriptors cannot
    // be listed.
    if (fdDir == nullptr) continue;
    while (const dirent* entry = ::readdir(fdDir)) {
      struct stat file {};
      // stat() follows the descriptor's link to the open file itself, so its inode is the one
      // compared.
      if (entry->d_name[0] == '.' || ::stat((fds + "/" + entry->d_name).c_str(), &file) != 0) continue;
      // Inode numbers are unique only within one file system.
      if (file.st_dev == device) used.inodes.insert(file.st_ino);
    }
    ::closedir(fdDir);
  }
  return used;
}

}  // namespace

bool LeftoverObjects::canBeLeft() { return true; }

CleanupReport LeftoverObjects::removeUnused(const std::string& folder, const std::string& proc) {
  struct stat where {};
  if (::stat(folder.c_str(), &where) != 0)
    throw cleanupError("cannot read " + folder + ": " + systemText(errno));
  // The candidates first, then what is in use: an object made after the look is no candidate.
  std::vector<std::string> candidates;
  for (const std::string& name : entries(folder)) {
    struct stat file {};
    // lstat() describes a symbolic link itself, which the regular file test below then rejects.
    if (baseNameOf(name).empty() || ::lstat((folder + "/" + name).c_str(), &file) != 0) continue;
    // With the clock at 1000, a change at 989 is quiet and one at 990 is not.
    const bool quiet = file.st_mtime < ::time(nullptr) - static_cast<time_t>(kQuietTime.count());
    if (S_ISREG(file.st_mode) && file.st_uid == ::getuid() && quiet) candidates.push_back(name);
  }
  CleanupReport report;
  if (candidates.empty()) return report;
  const InUse used = inUse(folder, where.st_dev, proc);
  for (const std::string& name : candidates) {
    const std::string path = folder + "/" + name;
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) continue;  // gone meanwhile
    // Either match keeps the object. The word is the base name, so one process naming it keeps all
    // objects that share it.
    if (used.inodes.count(file.st_ino) > 0 || used.words.count(baseNameOf(name)) > 0) {
      report.inUse.push_back(name);
      continue;
    }
    // A name that vanished since the lstat() above still counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw cleanupError("cannot remove " + path + ": " + systemText(errno));
    }
    report.removed.push_back(name);
  }
  return report;
}

}  // namespace vorn
