// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/password_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vorn-run/run_error.h"
#include "vorn-run/system_files.h"
#include "vorn-run/system_text.h"

namespace vorn {
namespace {

// Reads secrets from files and environment variables into one list of name and value pairs, and
// looks them up by name. addFile() and addEnvironment() both end in add(), which keeps a single
// entry per name, so a later secret replaces an earlier one. The read buffer, a secret whose read
// failed, a replaced secret and the entries left at destruction are overwritten with zeros. The
// limit counts the file's bytes before its line break is removed.
constexpr size_t kLargestSecret = 64 * 1024;

void wipe(std::string& text) {
  // Through a volatile pointer, so that the stores are not dropped as dead.
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

}  // namespace

PasswordStore::~PasswordStore() {
  for (auto& entry : secrets_) wipe(entry.second);
}

void PasswordStore::addFile(const std::string& name, const std::string& path) {
  const std::string source = "the password file \"" + path + "\" (for \"" + name + "\")";
  const int fd = ::open(path.c_str(), O_RDONLY | privateOpenFlags());
  if (fd < 0) throw RunError(ExitCode::kInputOutput, "cannot open " + source + ": " + systemText(errno));
  char buffer[4096];
  std::string secret;
  // Room for the largest secret up front: a growing string would leave copies in freed memory.
  secret.reserve(kLargestSecret + sizeof buffer);
  std::string failure;
  // Errors are kept in `failure` and raised after the loop, so that the descriptor is closed and
  // the buffer zeroed first.
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = "cannot read " + source + ": " + systemText(errno);
      break;
    }
    if (got == 0) break;
    // At most 65536 bytes are held before a read adds up to 4096, so append() stays within the
    // reserved room.
    secret.append(buffer, static_cast<size_t>(got));
    if (secret.size() > kLargestSecret) {
      failure = source + " is larger than 64 KiB";
      break;
    }
  }
  ::close(fd);
  volatile char* scratch = buffer;
  for (size_t i = 0; i < sizeof buffer; ++i) scratch[i] = 0;
  if (!failure.empty()) {
    wipe(secret);
    throw RunError(ExitCode::kInputOutput, failure);
  }
  // "abc\r\n" becomes "abc", "abc\n\n" keeps one line feed, and a CR without an LF after it stays.
  if (!secret.empty() && secret.back() == '\n') {
    secret.pop_back();
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  }
  add(name, std::move(secret));
}

void PasswordStore::addEnvironment(const std::string& name, const std::string& variable) {
  const char* value = ::getenv(variable.c_str());
  if (value == nullptr) {
    throw RunError(ExitCode::kInputOutput, "the environment variable " + variable + " (for the password \"" +
                                               name + "\") is not set");
  }
  add(name, value);
}

void PasswordStore::add(const std::string& name, std::string secret) {
  for (auto& entry : secrets_) {
    if (entry.first == name) {
      wipe(entry.second);
      entry.second = std::move(secret);
      return;
    }
  }
  secrets_.emplace_back(name, std::move(secret));
}

const std::string* PasswordStore::find(const std::string& name) const {
  for (const auto& entry : secrets_) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

}  // namespace vorn
