// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/containment_options.h"

#include <cctype>
#include <limits>

namespace vorn {
namespace {

// A number followed by at most one unit letter, the unit's factor given by `factor` (0: unknown).
std::optional<uint64_t> parseScaled(const std::string& text, uint64_t (*factor)(char)) {
  // Counts the leading digits. A sign, a space or a decimal point ends the number, so "-1" has no
  // digits at all.
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // At most 18 digits always fit in 64 bits, so stoull cannot throw. One character may follow:
  // "1.5G" has one digit and three more characters and is refused.
  if (digits == 0 || digits > 18 || text.size() > digits + 1) return std::nullopt;
  const uint64_t number = std::stoull(text.substr(0, digits));
  const uint64_t scale = digits == text.size() ? 1 : factor(text[digits]);
  // The zero test must come first, because the division would otherwise be by zero. Dividing the
  // maximum avoids an overflow in the check itself: 16777216T would be 2^64, its number exceeds
  // the quotient 16777215, and the result is nothing.
  if (scale == 0 || number > std::numeric_limits<uint64_t>::max() / scale) return std::nullopt;
  return number * scale;
}

uint64_t byteUnit(char unit) {
  switch (std::toupper(static_cast<unsigned char>(unit))) {
    case 'K':
      return 1ULL << 10;
    case 'M':
      return 1ULL << 20;
    case 'G':
      return 1ULL << 30;
    case 'T':
      return 1ULL << 40;
  }
  return 0;
}

uint64_t timeUnit(char unit) {
  switch (unit) {
    case 's':
      return 1;
    case 'm':
      return 60;
    case 'h':
      return 3600;
  }
  return 0;
}

// Registers an option that is read as text, converted by `parse` and stored in `target`. The
// callback keeps a reference to `target` and the bare `name` pointer, so both must last until the
// parse is over; the callers pass members and string literals.
template <typename T>
CLI::Option* addParsed(CLI::App& app, const char* name, std::optional<T>& target, const char* type,
                       const char* help, std::optional<uint64_t> (*parse)(const std::string&)) {
  return app
      .add_option_function<std::string>(
          name,
          [&target, parse, name](const std::string& text) {
            const std::optional<uint64_t> value = parse(text);
            // Zero is refused along with malformed text, so leaving the option out is the way to
            // have no limit. The last test stops a value too large for T from being cut short by
            // the cast: 4294967296 for a 32-bit count is an error, not 0.
            if (!value || *value == 0 || *value > std::numeric_limits<T>::max())
              throw CLI::ValidationError(name, "cannot use \"" + text + "\"");
            target = static_cast<T>(*value);
          },
          help)
      ->type_name(type);
}

// The factor is 0 for each letter, so only a bare number passes: "64" is accepted and "1K" is not.
std::optional<uint64_t> parseCount(const std::string& text) {
  return parseScaled(text, [](char) -> uint64_t { return 0; });
}

}  // namespace

std::optional<uint64_t> ContainmentOptions::parseBytes(const std::string& text) {
  return parseScaled(text, byteUnit);
}

std::optional<uint64_t> ContainmentOptions::parseSeconds(const std::string& text) {
  return parseScaled(text, timeUnit);
}

void ContainmentOptions::addTo(CLI::App& app) {
  addParsed(app, "--memory-limit", memoryBytes, "SIZE",
            "Private memory of the remote (heap, stacks), e.g. 512M; past it allocations fail", parseBytes);
  addParsed(app, "--cpu-limit", cpuSeconds, "TIME",
            "CPU time of the remote, e.g. 30s or 2m; past it it is ended", parseSeconds);
  addParsed(app, "--max-files", openFiles, "N", "Open descriptors of the remote (RLIMIT_NOFILE)", parseCount);
  addParsed(app, "--max-threads", threads, "N", "Threads and processes the module may start", parseCount);
  app.add_flag("--core-files", coreFiles, "With a limit set, still let a crash leave a core file");
  app.add_flag("--sandbox", sandbox,
               "Confine the module: it reads only the system's libraries, its own folder and --allow-read "
               "paths, writes only --allow-write paths, opens no sockets");
  app.add_flag("--sandbox-strict", strict, "As --sandbox, but refuse to run where a part of it is missing");
  app.add_option("--allow-read", allowRead,
                 "With the sandbox, a file or folder the module may read (repeatable)")
      ->type_name("PATH")
      ->allow_extra_args(false)
      ->check(CLI::ExistingPath.description(""));
  app.add_option("--allow-write", allowWrite,
                 "With the sandbox, a file or folder the module may read and write (repeatable)")
      ->type_name("PATH")
      ->allow_extra_args(false)
      ->check(CLI::ExistingPath.description(""));
  app.add_flag("--allow-network", allowNetwork, "With the sandbox, the module may open sockets");
}

void ContainmentOptions::applyTo(SessionOptions& session, const std::string& module,
                                 const std::function<void(const std::string&)>& warn) const {
  // Any one of these options creates the limits, --core-files alone included. Limits not given are
  // handed on as empty optionals, and with none of the options session.limits is left as the
  // caller had it.
  if (memoryBytes || cpuSeconds || openFiles || threads || coreFiles) {
    ResourceLimits limits;
    limits.memoryBytes = memoryBytes;
    if (cpuSeconds) limits.cpuTime = std::chrono::seconds(*cpuSeconds);
    limits.openFiles = openFiles;
    limits.threads = threads;
    limits.coreFiles = coreFiles;
    session.limits = limits;
  }
  // An --allow-* option turns the sandbox on by itself, so a permission given without --sandbox is
  // not silently ignored.
  if (sandbox || strict || allowNetwork || !allowRead.empty() || !allowWrite.empty()) {
    SandboxOptions box;
    box.module = module;
    box.allowRead = allowRead;
    box.allowWrite = allowWrite;
    box.allowNetwork = allowNetwork;
    box.strict = strict;
    box.warning = warn;
    session.sandbox = box;
  }
}

}  // namespace vorn
