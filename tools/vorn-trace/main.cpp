// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-trace: prints a recorded session (SessionOptions::record, vorn-run --record) decoded.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn-trace/trace_listing.h"
#include "vorn/host/session_recording.h"

int main(int argc, char** argv) {
  CLI::App app(
      "Prints a recorded session: every message decoded, each call with its arguments and\n"
      "result, the services it called nested under it, Reports and Sends where they\n"
      "arrived, and timings.\n\nExit codes: 0 listed, 1 the file cannot be read, 2 usage.",
      "vorn-trace");
  // The same options everywhere: on Windows CLI11 would take "/path" for an option "/name".
  app.allow_windows_style_options(false);
  std::string path;
  vorn::TraceOptions options;
  std::vector<std::string> calls;
  app.add_option("FILE", path, "The recording")->required();
  app.add_flag("--json", options.json, "One JSON object per message (and per session or module record)");
  app.add_option("--call", calls, "Only this call of the host and what nests inside it (repeatable)")
      ->type_name("NAME");
  app.add_option("--bytes", options.maxBytes, "Bytes of each text or buffer shown (default 64)")
      ->type_name("N");
  app.set_version_flag("-V,--version", std::string("vorn-trace ") + VORN_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  options.calls.insert(calls.begin(), calls.end());
  try {
    vorn::RecordingReader reader(path);
    vorn::TraceListing listing(std::cout, options);
    vorn::RecordedEntry entry;
    while (reader.next(entry)) listing.add(entry);
    std::cout.flush();
    if (!std::cout) {
      std::fputs("vorn-trace: the listing could not be written\n", stderr);
      return 1;
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::fprintf(stderr, "vorn-trace: %s\n", e.what());
    return 1;
  }
  return 0;
}
