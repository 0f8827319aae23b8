// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_exit_code.h"
#include "vorn-check/check_level.h"
#include "vorn-check/reach_summary.h"

namespace vorn {
namespace {

// Turns the argument list into either options to run with or finished text and an exit code. CLI11
// parses into local options and checks single values; afterwards the code handles --list, checks
// names against the catalogue, splits the parameters and collects the arguments that a reproduce
// line repeats. Every early return leaves the outcome's options unset, which tells the caller that
// no checks should run. Nothing is printed here: help, version, listing and errors come back as
// strings.
constexpr char kDescription[] =
    "vorn-check: drives one module, out of process, through every path a host may take, and reports\n"
    "each violation of the module contract: what was called, with what, what happened, and the\n"
    "command line that repeats it. Each check runs in remotes of its own; a module that crashes or\n"
    "hangs fails the check it was in, and the next check starts a fresh remote.";

// The exit codes here are plain text, while usage errors take their value from CheckExitCode, so a
// change to one must be made in the other.
constexpr char kFooter[] =
    "Without --input the module gets synthetic input (columns id, name, city, amount, active, note:\n"
    "nulls, empty strings, long values, non-ASCII text), made from the seed. Every random choice\n"
    "follows from --seed, so a run is repeated exactly with the seed it printed.\n"
    "\n"
    "Exit codes:\n"
    "  0  every check ran and passed\n"
    "  1  at least one check failed\n"
    "  2  usage error (bad option, unknown check, a file named by an option does not exist)\n"
    "  3  no check failed, but at least one could not run (skipped)\n"
    "  4  vorn-check could not work: no VornRemote, unreadable input, a report file not writable\n";

std::string checkNames() {
  std::string names;
  // The separator is added only once a name is there, giving "load, information, ...". The
  // std::string is needed because two plain character pointers cannot be added.
  for (const Check& check : allChecks()) names += (names.empty() ? "" : ", ") + std::string(check.name);
  return names;
}

std::string listing() {
  std::string text;
  for (const Check& check : allChecks()) {
    std::string name = check.name;
    // Pads short names so the rules line up: "load" gets 8 spaces, then the one added below. The
    // maximum keeps a name longer than 12 from being cut.
    name.resize(std::max<size_t>(name.size(), 12), ' ');
    text += name + " " + check.rule + "\n";
  }
  return text;
}

}  // namespace

CheckParseOutcome CheckCommandLine::parse(int argc, const char* const* argv) {
  CheckOptions options;
  std::vector<std::string> params;
  // Kept apart from the options so that their seed is set only when --seed was given; an explicit
  // 0 therefore counts as a seed.
  uint64_t seed = 0;

  CLI::App app(kDescription, "vorn-check");
  // The same options everywhere: on Windows CLI11 would take "/path" for an option "/name".
  app.allow_windows_style_options(false);
  app.footer(kFooter);
  app.get_formatter()->column_width(34);
  app.set_version_flag("--version", std::string("vorn-check ") + VORN_VERSION);

  // The emptied description keeps CLI11 from adding the validator's own text to the type names
  // shown in the help.
  const auto existing = CLI::ExistingFile.description("");
  // Not marked as required, because --list works without a module; the check after parsing covers
  // the other runs.
  app.add_option("MODULE", options.module, "The module library to check")->type_name("")->check(existing);
  app.add_option("--entry", options.entry, "Entry symbol of the module (default: vorn_module_entry)")
      ->type_name("NAME");
  app.add_option("--component", options.component, "Text passed to vorn_create_component")->type_name("TEXT");
  // The target is a vector, so without allow_extra_args(false) one --param would also take the
  // arguments after it, MODULE included.
  app.add_option("--param", params, "A parameter answered to GetParameters (repeatable; wins over --params)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Only the first equals sign counts: "a=b=c" and "a=" pass, while "=b" fails for its
            // empty name.
            const size_t equals = text.find('=');
            return equals == std::string::npos || equals == 0 ? "expected NAME=VALUE, got \"" + text + "\""
                                                              : std::string();
          },
          ""));
  app.add_option("--params", options.paramsFile,
                 "Parameters as XML: <Parameters><Parameter name=\"...\">value</Parameter>...</Parameters>")
      ->type_name("FILE")
      ->check(existing);
  app.add_option("--input", options.input, "CSV input (header row = column names); default: synthetic input")
      ->type_name("FILE")
      ->check(existing);
  app.add_option("--level", options.level,
                 "Strictness 1..10: repetitions, random variants, executions (default 5)")
      ->type_name("N")
      ->check(CLI::Range(LevelPlan::kLowest, LevelPlan::kHighest).description(""));
  CLI::Option* seedOption =
      app.add_option("--seed", seed, "Seed of every random choice (default: a fresh one, printed)")
          ->type_name("N");
  app.add_option("--only", options.only, "Run only this check (repeatable)")
      ->type_name("CHECK")
      ->allow_extra_args(false);
  app.add_option("--skip", options.skip, "Do not run this check (repeatable)")
      ->type_name("CHECK")
      ->allow_extra_args(false);
  app.add_option("--junit", options.junit, "Write a JUnit XML report to FILE")->type_name("FILE");
  app.add_option("--json", options.json, "Write a JSON report to FILE")->type_name("FILE");
  app.add_option("--deadline", options.deadlineSeconds,
                 "Longest time one module call may take before it counts as a hang (default 30)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.5, 86400.0).description(""));
  app.add_option("--remote", options.remote,
                 "The VornRemote program to start (default: beside vorn-check, else the installed one)")
      ->type_name("PATH")
      ->check(existing);
  // "files,network" is split at the comma and each kind is checked by itself. As with --param, a
  // module path that follows is not taken as another value.
  app.add_option(
         "--forbid", options.forbid,
         "Fail containment when the module reaches these (comma-separated: files, network, processes, "
         "threads, signals, tracing)")
      ->type_name("KINDS")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(CLI::IsMember(ReachSummary::kinds()));
  app.add_flag("--list", options.list, "List the checks and the rules they enforce, and stop");

  CheckParseOutcome outcome;
  std::ostringstream out, err;
  try {
    app.parse(argc, argv);
    // Thrown inside the try block so that a missing module is reported like any other usage error.
    // --help and --version have already left through their own exception by then.
    if (!options.list && options.module.empty()) throw CLI::RequiredError("MODULE");
  } catch (const CLI::Success& e) {
    // CLI11 throws Success for --help and --version. It derives from ParseError, so its handler
    // has to come first. The streams catch what exit would otherwise print.
    outcome.exitCode = app.exit(e, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  } catch (const CLI::ParseError& e) {
    outcome.exitCode = toInt(CheckExitCode::kUsage);
    std::string message = e.what();
    // Some messages span several lines, and a usage error is promised as one.
    std::replace(message.begin(), message.end(), '\n', ' ');
    outcome.err = "vorn-check: " + message + " (see vorn-check --help)\n";
    return outcome;
  }
  // Comes before the name checks, so --list still answers when --only names an unknown check.
  if (options.list) {
    outcome.out = listing();
    return outcome;
  }
  for (const std::vector<std::string>* names : {&options.only, &options.skip}) {
    for (const std::string& name : *names) {
      if (findCheck(name) == nullptr) {
        outcome.exitCode = toInt(CheckExitCode::kUsage);
        outcome.err = "vorn-check: no check is named \"" + name + "\" (the checks: " + checkNames() + ")\n";
        return outcome;
      }
    }
  }
  for (const std::string& text : params) {
    // The validator has already made sure there is an equals sign: "city=a=b" becomes the name
    // "city" with the value "a=b".
    const size_t equals = text.find('=');
    options.params.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  if (*seedOption) options.seed = seed;

  // What a reproduce line must repeat: everything that changes what the checks do.
  std::vector<std::string>& shaping = outcome.shapingArguments;
  // Option and value become separate elements, and an empty value adds neither.
  const auto keep = [&shaping](const char* option, const std::string& value) {
    if (value.empty()) return;
    shaping.emplace_back(option);
    shaping.push_back(value);
  };
  keep("--entry", options.entry);
  keep("--component", options.component);
  keep("--params", options.paramsFile);
  // Uses the text as typed, not the split pairs, so it can be parsed again unchanged.
  for (const std::string& text : params) keep("--param", text);
  keep("--input", options.input);
  keep("--remote", options.remote);
  // One option per kind: "files,network" comes back as two --forbid options.
  for (const std::string& kind : options.forbid) keep("--forbid", kind);
  // The deadline has a default, so only the count shows whether it was given. The stream writes 30
  // as "30", where std::to_string would write "30.000000".
  if (app.get_option("--deadline")->count() > 0) {
    std::ostringstream deadline;
    deadline << options.deadlineSeconds;
    keep("--deadline", deadline.str());
  }
  // Moved last, since the lines above still read from the options.
  outcome.options = std::move(options);
  return outcome;
}

}  // namespace vorn
