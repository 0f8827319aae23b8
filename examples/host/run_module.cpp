// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A host program that runs a module with the high-level API: the module path on the command line,
// two input rows in memory, the output records on standard output.
//   run_module MODULE.so [COLUMNS]     e.g. run_module upper_columns.so name

// [readme:moduleRun]
#include <chrono>
#include <iostream>

#include <vorn/host/module_run.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: run_module MODULE.so [COLUMNS]\n";
    return 2;
  }
  vorn::ModuleRunOptions options;
  options.module = argv[1];
  options.parameters = {{"columns", argc > 2 ? argv[2] : "name"}};
  options.inputColumns = {"id", "name"};
  options.session.callDeadline = std::chrono::seconds(30);  // a hanging module is an error, not a hang

  vorn::ModuleRunCallbacks callbacks;
  callbacks.progress = [](const std::string& data) { std::cerr << "progress: " << data << '\n'; };

  vorn::TableSource input(2, {{"1", "ada"}, {"2", std::nullopt}});
  vorn::TableSink output;
  try {
    vorn::ModuleRun run(options, callbacks);
    run.run(input, output);
  } catch (const vorn::ModuleRunError& e) {  // the module failed: the call, its result, the detail
    std::cerr << "run_module: " << e.what() << '\n';
    return 1;
  } catch (const vorn::SessionError& e) {  // the remote crashed, passed the deadline, ...
    std::cerr << "run_module: " << e.what() << '\n';
    return 1;
  }
  for (const std::string& column : output.columns()) std::cout << column << ' ';
  std::cout << '\n';
  for (const std::vector<vorn::Value>& row : output.rows()) {
    for (const vorn::Value& value : row) std::cout << (value ? *value : "(null)") << ' ';
    std::cout << '\n';
  }
  return 0;
}
// [/readme:moduleRun]
