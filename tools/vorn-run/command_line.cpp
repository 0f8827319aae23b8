// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <sstream>

#include "vorn-run/exit_code.h"

namespace vorn {
namespace {

constexpr char kDescription[] =
    "vorn-run: runs one module out of process, in a VornRemote of its own, through its whole life:\n"
    "load, initialise, module information, create the component, configure, output data model,\n"
    "execution (the CSV input feeds the module's record iterator; its output is pulled with\n"
    "vorn_component_bulkFetch, or row by row when the module lacks it), end, the interaction (with\n"
    "--request), destroy, TERMINATE.\n"
    "Output records go to standard output; progress, messages and diagnostics to standard error.";

constexpr char kFooter[] =
    "Input: RFC 4180 CSV, the header row names the columns; an empty unquoted field is null, an\n"
    "empty quoted field (\"\") is the empty string. Output: CSV (the same rules) or JSON lines (one\n"
    "object per record, null as JSON null). Passwords come only from files or environment variables,\n"
    "never from the command line, and are never printed. Ctrl-C cancels the execution; a second\n"
    "Ctrl-C, or a cancel not honoured within 3 seconds, ends the remote process.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage error (bad option, missing MODULE, a file named by an option does not exist)\n"
    "  3  the module answered a failing result (the line names the call, the result and the\n"
    "     module's error detail), or cannot be loaded (the line says why)\n"
    "  4  the module crashed: the remote process ended (signal or exit code, and the call)\n"
    "  5  a call took longer than --deadline\n"
    "  6  cancelled (Ctrl-C or SIGTERM)\n"
    "  7  other session failure (protocol or transport, or the module broke the call contract)\n"
    "  8  input or output error (input file missing, malformed CSV, output not writable)\n";

// Splits NAME=VALUE at the first '='; the name must not be empty.
class NamedValueValidator : public CLI::Validator {
 public:
  explicit NamedValueValidator(const std::string& shape) : CLI::Validator("") {
    func_ = [shape](const std::string& text) -> std::string {
      const size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0) return "expected " + shape + ", got \"" + text + "\"";
      return std::string();
    };
  }
};

// The help shows the option's own type name only, not the validator's description.
CLI::Validator unnamed(CLI::Validator validator) { return validator.description(""); }

NamedValues split(const std::vector<std::string>& texts) {
  NamedValues pairs;
  for (const std::string& text : texts) {
    const size_t equals = text.find('=');
    pairs.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return pairs;
}

}  // namespace

const char* CommandLine::version() { return VORN_VERSION; }

ParseOutcome CommandLine::parse(int argc, const char* const* argv) {
  RunOptions options;
  std::vector<std::string> params;
  std::vector<std::string> files;
  std::vector<std::string> passwordFiles;
  std::vector<std::string> passwordEnv;
  std::string format = "csv";

  CLI::App app(kDescription, "vorn-run");
  app.footer(kFooter);
  app.get_formatter()->column_width(34);
  app.set_version_flag("--version", std::string("vorn-run ") + version());

  app.add_option("MODULE", options.module, "The module library to run")
      ->type_name("")
      ->required()
      ->check(unnamed(CLI::ExistingFile));
  app.add_option("--entry", options.entry, "Entry symbol of the module (default: vorn_module_entry)")
      ->type_name("NAME");
  app.add_option("--component", options.component, "Text passed to vorn_create_component")->type_name("TEXT");
  app.add_option("--input", options.input, "CSV input file (default, or \"-\": standard input)")
      ->type_name("FILE");
  app.add_option("--param", params, "A parameter answered to GetParameters (repeatable; wins over --params)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(NamedValueValidator("NAME=VALUE"));
  app.add_option("--params", options.paramsFile,
                 "Parameters as XML: <Parameters><Parameter name=\"...\">value</Parameter>...</Parameters>")
      ->type_name("FILE");
  app.add_option("--file", files, "A path answered to GetFilePath for KEY (repeatable)")
      ->type_name("KEY=PATH")
      ->allow_extra_args(false)
      ->check(NamedValueValidator("KEY=PATH"));
  app.add_option(
         "--password-file", passwordFiles,
         "GetPassword for NAME answers the contents of FILE, one trailing line break removed (repeatable)")
      ->type_name("NAME=FILE")
      ->allow_extra_args(false)
      ->check(NamedValueValidator("NAME=FILE"));
  app.add_option("--password-env", passwordEnv,
                 "GetPassword for NAME answers the environment variable VARIABLE (repeatable)")
      ->type_name("NAME=VARIABLE")
      ->allow_extra_args(false)
      ->check(NamedValueValidator("NAME=VARIABLE"));
  app.add_option("--format", format, "Output format: csv (default) or jsonl")
      ->type_name("csv|jsonl")
      ->check(unnamed(CLI::IsMember({"csv", "jsonl"})));
  app.add_option("--deadline", options.deadlineSeconds,
                 "Longest wait for each module call (0: none, the default)")
      ->type_name("SECONDS")
      ->check(unnamed(CLI::Range(0.0, 86400.0 * 365)));
  app.add_option(
         "--remote", options.remote,
         "The VornRemote program to start (default: beside vorn-run, else the installed one, else the "
         "build tree's)")
      ->type_name("PATH")
      ->check(unnamed(CLI::ExistingFile));
  app.add_option("--batch", options.batch, "Values asked for per vorn_component_bulkFetch (default 2000)")
      ->type_name("N")
      ->check(unnamed(CLI::Range(static_cast<uint32_t>(1), static_cast<uint32_t>(1u << 20))));
  app.add_option(
         "--request", options.requests,
         "After the execution, an interaction sends TEXT as a request (repeatable, in order); each reply "
         "is printed on standard output as one line \"reply: ...\" (line breaks as \\n, backslash as \\\\)")
      ->type_name("TEXT")
      ->allow_extra_args(false);
  app.add_flag("--info", options.info, "Print the module information (XML) on standard output and stop");
  app.add_flag("--quiet,-q", options.quiet, "No progress display and no warnings");
  app.add_flag("--trace", options.trace, "Show the module's Trace texts and every call on standard error");

  ParseOutcome outcome;
  std::ostringstream out;
  std::ostringstream err;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    outcome.exitCode = app.exit(e, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  } catch (const CLI::ParseError& e) {
    outcome.exitCode = toInt(ExitCode::kUsage);
    std::string message = e.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    outcome.err = "vorn-run: " + message + " (see vorn-run --help)\n";
    return outcome;
  }
  options.params = split(params);
  options.files = split(files);
  options.passwordFiles = split(passwordFiles);
  options.passwordEnv = split(passwordEnv);
  options.format = format == "jsonl" ? OutputFormat::kJsonLines : OutputFormat::kCsv;
  if (options.input == "-") options.input.clear();
  outcome.options = std::move(options);
  return outcome;
}

}  // namespace vorn
