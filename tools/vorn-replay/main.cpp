// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-replay: plays a recorded session (SessionOptions::record, vorn-run --record) against a fresh
// VornRemote and the module, from the file alone, and says whether the module answered as recorded.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "vorn-replay/replay_script.h"
#include "vorn-replay/session_replay.h"
#include "vorn/host/session_recording.h"

namespace {

// The same figures as vorn-run's, for the outcomes the two share.
enum ExitCode { kIdentical = 0, kDiverged = 1, kUsage = 2, kCrashed = 4, kSessionFailed = 7 };

void warn(const std::string& text) { std::fprintf(stderr, "vorn-replay: warning: %s\n", text.c_str()); }

// Warns when the module to be loaded is not, byte for byte, the one the recording ran.
void checkModule(const std::string& path, const std::string& recorded) {
  const std::optional<std::string> digest = vorn::moduleDigest(path);
  if (!digest) {
    warn(path + " cannot be read");
  } else if (recorded.empty() || recorded == "unreadable") {
    warn("the recording does not say which build of the module it ran");
  } else if (*digest != recorded) {
    warn(path + " differs from the recorded module (sha256 " + *digest + ", recorded " + recorded + ")");
  }
}

// Says what of the recorded session this replay cannot give the module as it was.
void checkSession(const vorn::RecordedSession& session) {
  const std::string own = std::string("vorn-host ") + VORN_VERSION;
  if (!session.program.empty() && session.program != own) {
    warn("the recording was made by " + session.program + ", this replay is " + own);
  }
  for (const std::string& line : session.unread) {
    warn("the session record holds \"" + line +
         "\" without a value this replay can apply; replayed without it");
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Plays a recorded session's host side against a fresh VornRemote, with the recorded\n"
      "session options: sends the recorded calls and cancellations, answers the module's\n"
      "service requests from the recording and compares every message of the module with\n"
      "the recorded one (progress counts in any number; docs/debugging.md).\n\n"
      "Exit codes: 0 identical, 1 a divergence (or the file cannot be read), 2 usage,\n"
      "4 the module crashed, 7 the session failed otherwise.",
      "vorn-replay");
  // The same options everywhere: on Windows CLI11 would take "/path" for an option "/name".
  app.allow_windows_style_options(false);
  std::string path;
  vorn::ReplayOptions options;
  app.add_option("FILE", path, "The recording")->required();
  app.add_option("MODULE", options.modulePath, "Another build of the module (default: the recorded one)");
  app.add_option("--remote", options.remotePath,
                 "The VornRemote program (default: the one beside vorn-replay)")
      ->type_name("PATH");
  app.set_version_flag("-V,--version", std::string("vorn-replay ") + VORN_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsage;
  }
  try {
    // The remote runs in a folder of its own choosing: a relative path would name another file there.
    if (!options.modulePath.empty())
      options.modulePath = std::filesystem::absolute(options.modulePath).string();
    const vorn::ReplayScript script = vorn::ReplayScript::read(path);
    checkSession(script.session());
    options.warning = [](const std::string& text) { warn("sandbox: " + text); };
    checkModule(options.modulePath.empty() ? script.modulePath() : options.modulePath, script.moduleSha256());
    vorn::SessionReplay replay(script);
    const vorn::ReplayOutcome outcome = replay.run(options);
    switch (outcome.kind) {
      case vorn::ReplayOutcome::Kind::Identical:
        if (!outcome.text.empty()) std::fprintf(stderr, "vorn-replay: note: %s\n", outcome.text.c_str());
        std::printf("replayed %llu calls, identical\n", static_cast<unsigned long long>(outcome.calls));
        return kIdentical;
      case vorn::ReplayOutcome::Kind::Diverged:
        std::printf("%s\n", outcome.text.c_str());
        return kDiverged;
      case vorn::ReplayOutcome::Kind::Crashed:
        std::printf("%s\n", outcome.text.c_str());
        return kCrashed;
      case vorn::ReplayOutcome::Kind::Failed:
        std::printf("%s\n", outcome.text.c_str());
        return kSessionFailed;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn-replay: %s\n", e.what());
    return kDiverged;
  }
  return kDiverged;
}
