// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/command_line.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>

#include "vorn-run/exit_code.h"
#include "vorn-run/system_text.h"

namespace vorn {
namespace {

// Turns the argument vector into RunOptions, or into the text and exit code the program ends with.
// Both parse and manPage build a CLI11 app through describe, so an option added there reaches the
// parser and the manual page alike. Single values are judged by validators while CLI11 parses;
// rules across options, such as a missing module or a repeated parameter name, are checked
// afterwards in parse. Values whose shape differs from RunOptions land in Bindings first and are
// converted once the parse has succeeded.
constexpr char kDescription[] =
    "vorn-run: runs one module out of process, in a VornRemote of its own, through its whole life:\n"
    "load, initialise, module information, create the component, configure, output data model,\n"
    "execution (the CSV input feeds the module's record iterator; its output is pulled with\n"
    "vorn_component_bulkFetch, or row by row when the module lacks it), end, the interaction (with\n"
    "--request), destroy, TERMINATE.\n"
    "Output records go to standard output (or --output); progress, messages and diagnostics to\n"
    "standard error.";

// manPage cuts this text at "Exit codes:" and drops that heading with its line break. The heading
// must therefore stay spelled like this, end its line, and have nothing but the code list after
// it.
constexpr char kFooter[] =
    "Input: RFC 4180 CSV, the header row names the columns; an empty unquoted field is null, an\n"
    "empty quoted field (\"\") is the empty string. Output: CSV (the same rules) or JSON lines (one\n"
    "object per record, null as JSON null). Passwords come only from files or environment variables,\n"
    "never from the command line, and are never printed. Ctrl-C, SIGTERM or SIGHUP cancels the\n"
    "execution; a second one, or a cancel not honoured within 3 seconds, ends the remote process.\n"
    "Ctrl-Z stops the remote with vorn-run; the time stopped does not count against --deadline.\n"
    "When the reader of the output goes away (| head), the run ends quietly with code 0.\n"
    "\n"
    "Exit codes:\n"
    "  0  success (also: the reader of the output went away)\n"
    "  2  usage error (a bad option, MODULE or --remote missing or not found, a --param given\n"
    "     twice, a parameter the module requires missing)\n"
    "  3  the module answered a failing result (the line names the call, the result and the\n"
    "     module's error detail), or cannot be loaded (the line says why)\n"
    "  4  the module crashed: the remote process ended (signal or exit code, and the call)\n"
    "  5  a call took longer than --deadline\n"
    "  6  cancelled (Ctrl-C, SIGTERM or SIGHUP)\n"
    "  7  other session failure (the remote program could not start, protocol or transport, a\n"
    "     thread or memory vorn-run could not get, or the module broke the call contract)\n"
    "  8  input or output error (input file missing, malformed or changed while read, output not\n"
    "     writable, a leftover object --cleanup cannot remove)\n"
    "  9  a resource limit ended the module (--memory-limit, --cpu-limit; the line names it)\n";

// A validator whose text is the whole complaint; CLI11 puts the option's name before it.
CLI::Validator check(std::function<std::string(const std::string&)> complaint) {
  // The empty description keeps CLI11 from appending a text for the check to the option's type
  // name, which both the help and the manual page print.
  CLI::Validator validator("");
  // An empty string returned by the complaint accepts the value; CLI11 raises a validation error
  // with any other text.
  validator.operation(std::move(complaint));
  return validator;
}

// NAME=VALUE with a name that is not empty.
CLI::Validator namedValue(const std::string& shape) {
  // The shape is captured by copy because the lambda runs during the parse, after this function
  // has returned.
  return check([shape](const std::string& text) -> std::string {
    const size_t equals = text.find('=');
    // Only a missing or leading '=' is refused: "A=" passes with an empty value and "A=b=c" passes
    // too, while "=b" does not.
    if (equals == std::string::npos || equals == 0) return "expected " + shape + ", got \"" + text + "\"";
    return std::string();
  });
}

// A file that exists and is no folder; else the system's reason.
CLI::Validator existingFile() {
  return check([](const std::string& path) -> std::string {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "\"" + path + "\": " + systemText(errno);
    if (S_ISDIR(status.st_mode)) return "\"" + path + "\" is a directory";
    return std::string();
  });
}

// Both bounds are inclusive and are copied into the lambda.
CLI::Validator wholeNumber(uint64_t lowest, uint64_t highest) {
  return check([lowest, highest](const std::string& text) -> std::string {
    const std::string complaint = "expected a whole number from " + std::to_string(lowest) + " to " +
                                  std::to_string(highest) + ", got \"" + text + "\"";
    // The digit test keeps out signs and spaces, which stoull would accept; it would even wrap
    // "-1" to a huge number. With at most 19 digits the largest value is 9999999999999999999,
    // which fits in 64 bits, so stoull cannot throw. Leading zeros count towards the 19.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return complaint;
    const uint64_t value = std::stoull(text);
    return value < lowest || value > highest ? complaint : std::string();
  });
}

CLI::Validator seconds(double highest) {
  return check([highest](const std::string& text) -> std::string {
    const std::string complaint = "expected seconds from 0 to " +
                                  std::to_string(static_cast<uint64_t>(highest)) + ", got \"" + text + "\"";
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= highest)) return complaint;
    return std::string();
  });
}

CLI::Validator oneOf(std::vector<std::string> names) {
  return check([names](const std::string& text) -> std::string {
    if (std::find(names.begin(), names.end(), text) != names.end()) return std::string();
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
      list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return "expected " + list + ", got \"" + text + "\"";
  });
}

// One byte; "tab" and "\t" name the tab. The quote and the line breaks cannot separate fields.
CLI::Validator delimiterChar() {
  return check([](const std::string& text) -> std::string {
    if (text == "tab" || text == "\\t") return std::string();
    // The size is in bytes, so a character that UTF-8 encodes in two or more bytes is refused.
    if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n')
      return "expected one character other than a quote or a line break (or \"tab\"), got \"" + text + "\"";
    return std::string();
  });
}

// Relies on namedValue having checked each text. Without an '=' the position would be npos, npos +
// 1 would wrap to 0, and the whole text would become both name and value. The first '=' separates,
// so "A=b=c" gives the name A and the value b=c. Order and duplicates are kept.
NamedValues split(const std::vector<std::string>& texts) {
  NamedValues pairs;
  for (const std::string& text : texts) {
    const size_t equals = text.find('=');
    pairs.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return pairs;
}

// The values the options are read into, beside RunOptions where their shape differs.
struct Bindings {
  // CLI11 keeps references to these fields and writes through them while parsing, so a Bindings
  // must stay in place until the parse is over.
  RunOptions options;
  std::vector<std::string> params;
  std::vector<std::string> files;
  std::vector<std::string> passwordFiles;
  std::vector<std::string> passwordEnv;
  std::string format = "csv";
  std::string delimiter = ",";
  // Kept apart from RunOptions so that parse can copy it only when --limit was given; a 0 from the
  // user is then told apart from the default.
  uint64_t limit = 0;
};

// The one option table: the parser, --help and the man page are made from it.
void describe(CLI::App& app, Bindings& b) {
  RunOptions& options = b.options;
  app.description(kDescription);
  app.footer(kFooter);
  app.get_formatter()->column_width(34);
  // The version flag ends the parse with an exception of the CLI::Success family, which parse
  // turns into output and an exit code.
  app.set_version_flag("-V,--version", std::string("vorn-run ") + CommandLine::version(),
                       "Print the version and exit");

  // Not marked as required, because --cleanup works without a module; parse makes that check once
  // all options are known.
  app.add_option("MODULE", options.module, "The module library to run")->type_name("")->check(existingFile());
  app.add_option("--entry", options.entry, "Entry symbol of the module (default: vorn_module_entry)")
      ->type_name("NAME");
  app.add_option("--component", options.component, "Text passed to vorn_create_component")->type_name("TEXT");
  app.add_option("--input", options.input, "CSV input file (default, or \"-\": standard input)")
      ->type_name("FILE");
  app.add_option("--output,-o", options.output,
                 "Output file, created or emptied (default, or \"-\": standard output)")
      ->type_name("FILE");
  app.add_option("--record", options.record,
                 "Record every message of the session into FILE (pcap; read it with vorn-trace)")
      ->type_name("FILE");
  app.add_option("--delimiter", b.delimiter,
                 "Field separator of the CSV input and output (default \",\"; \"tab\" for TSV)")
      ->type_name("CHAR")
      ->check(delimiterChar());
  // The upper bound is 9223372036854775807, which has 19 digits and so still fits the length
  // wholeNumber allows.
  app.add_option("--limit", b.limit, "Take at most N output records, then end the execution early")
      ->type_name("N")
      ->check(wholeNumber(0, UINT64_MAX / 2));
  // An option bound to a vector would otherwise go on taking the arguments after its value: in
  // "--param A=1 x.so" the module would be swallowed. allow_extra_args(false) makes each --param
  // take one value; the other repeatable options need it for the same reason.
  app.add_option("--param", b.params,
                 "A parameter answered to GetParameters (repeatable, one per name; wins over --params)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(namedValue("NAME=VALUE"));
  app.add_option("--params", options.paramsFile,
                 "Parameters as XML: <Parameters><Parameter name=\"...\">value</Parameter>...</Parameters>")
      ->type_name("FILE");
  app.add_option("--file", b.files, "A path answered to GetFilePath for KEY (repeatable)")
      ->type_name("KEY=PATH")
      ->allow_extra_args(false)
      ->check(namedValue("KEY=PATH"));
  // Only the NAME=FILE shape is checked here; whether the file exists is not looked at during the
  // parse.
  app.add_option(
         "--password-file", b.passwordFiles,
         "GetPassword for NAME answers the contents of FILE, one trailing line break removed (repeatable)")
      ->type_name("NAME=FILE")
      ->allow_extra_args(false)
      ->check(namedValue("NAME=FILE"));
  // As with --password-file, the check covers the shape alone, not whether the variable is set.
  app.add_option("--password-env", b.passwordEnv,
                 "GetPassword for NAME answers the environment variable VARIABLE (repeatable)")
      ->type_name("NAME=VARIABLE")
      ->allow_extra_args(false)
      ->check(namedValue("NAME=VARIABLE"));
  app.add_option("--format", b.format, "Output format: csv (default) or jsonl")
      ->type_name("csv|jsonl")
      ->check(oneOf({"csv", "jsonl"}));
  app.add_option("--deadline", options.deadlineSeconds,
                 "Longest time for each module call (0: none, the default); time stopped with Ctrl-Z "
                 "does not count")
      ->type_name("SECONDS")
      ->check(seconds(86400.0 * 365));
  // The check runs only on a path that was given; when the option is left out, options.remote
  // keeps its initial value.
  app.add_option(
         "--remote", options.remote,
         "The VornRemote program to start (default: beside vorn-run, else the installed one, else the "
         "build tree's)")
      ->type_name("PATH")
      ->check(existingFile());
  // The range is 1 to 1048576, so a batch of zero values cannot be asked for.
  app.add_option("--batch", options.batch, "Values asked for per vorn_component_bulkFetch (default 2000)")
      ->type_name("N")
      ->check(wholeNumber(1, 1u << 20));
  app.add_option(
         "--request", options.requests,
         "After the execution, an interaction sends TEXT as a request (repeatable, in order); each reply "
         "is printed on the output as one line \"reply: ...\" (line breaks as \\n, backslash as \\\\)")
      ->type_name("TEXT")
      ->allow_extra_args(false);
  app.add_flag("--info", options.info, "Print the module information (XML) on the output and stop");
  app.add_flag("--cleanup", options.cleanup,
               "Remove the shared objects that hosts killed while starting left behind (yours, of this "
               "program's naming, that no process uses), print their names and stop; no MODULE");
  app.add_flag("--quiet,-q", options.quiet, "No progress display and no warnings");
  app.add_flag("--trace", options.trace, "Show the module's Trace texts and every call on standard error");
  // These options also write into b.options through references, so the same lifetime rule holds
  // for them.
  options.containment.addTo(app);
}

// CLI11's own texts in the style of every other line: lower case, the subject first.
std::string usageText(const CLI::ParseError& e) {
  std::string message = e.what();
  std::replace(message.begin(), message.end(), '\n', ' ');
  const size_t colon = message.find(": ");
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::string extras = colon == std::string::npos ? message : message.substr(colon + 2);
    return (extras.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + extras;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && colon != std::string::npos) {
    if (message.find("missing", colon) != std::string::npos)
      return message.substr(0, colon) + " needs a value";
    return message.substr(0, colon) + " takes " + message.substr(colon + 2);
  }
  // "MODULE: \"x.so\": No such file" reads as "MODULE \"x.so\": No such file".
  if (colon != std::string::npos && message.compare(colon + 2, 1, "\"") == 0) message.erase(colon, 1);
  if (!message.empty() && message.rfind("--", 0) != 0 && message.rfind("MODULE", 0) != 0)
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return message;
}

// Returns the first name met a second time, or an empty string when there is none. The two cannot
// be confused, because namedValue refuses empty names.
std::string duplicateName(const NamedValues& pairs) {
  std::set<std::string> seen;
  for (const auto& pair : pairs) {
    if (!seen.insert(pair.first).second) return pair.first;
  }
  return std::string();
}

// Escapes a text for roff: a backslash, and a dot or quote at the start of a line.
std::string roff(const std::string& text) {
  // Text is taken to begin at the start of an output line, hence the initial true. Callers add
  // their own roff requests outside this function, since a backslash passed in would come out as a
  // printed one.
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare '-' may be set as a hyphen; "\-" prints the minus sign that option names need.
      out += "\\-";
    } else if (lineStart && (c == '.' || c == '\'')) {
      // A line that starts with a dot or a quote would be read as a roff request. The zero-width
      // "\&" in front makes the character ordinary text.
      out += "\\&";
      out += c;
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace

const char* CommandLine::version() { return VORN_VERSION; }

ParseOutcome CommandLine::parse(int argc, const char* const* argv) {
  Bindings b;
  CLI::App app("", "vorn-run");
  // The same options everywhere: on Windows CLI11 would take "/path" for an option "/name".
  app.allow_windows_style_options(false);
  describe(app, b);

  ParseOutcome outcome;
  std::ostringstream out;
  std::ostringstream err;
  const auto usage = [&outcome](const std::string& text) {
    outcome.exitCode = toInt(ExitCode::kUsage);
    outcome.err = "vorn-run: " + text + " (see vorn-run --help)\n";
    return outcome;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    outcome.exitCode = app.exit(e, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  } catch (const CLI::ParseError& e) {
    return usage(usageText(e));
  }
  RunOptions& options = b.options;
  if (options.module.empty() && !options.cleanup) return usage("MODULE is required");
  options.params = split(b.params);
  const std::string twice = duplicateName(options.params);
  if (!twice.empty()) return usage("--param " + twice + " is given twice");
  options.files = split(b.files);
  options.passwordFiles = split(b.passwordFiles);
  options.passwordEnv = split(b.passwordEnv);
  options.format = b.format == "jsonl" ? OutputFormat::kJsonLines : OutputFormat::kCsv;
  options.delimiter = b.delimiter == "tab" || b.delimiter == "\\t" ? '\t' : b.delimiter[0];
  if (app.count("--limit") > 0) options.limit = b.limit;
  if (options.input == "-") options.input.clear();
  if (options.output == "-") options.output.clear();
  outcome.options = std::move(options);
  return outcome;
}

std::string CommandLine::manPage() {
  Bindings b;
  CLI::App app("", "vorn-run");
  // The same options everywhere: on Windows CLI11 would take "/path" for an option "/name".
  app.allow_windows_style_options(false);
  describe(app, b);
  std::ostringstream page;
  page << ".TH VORN-RUN 1 \"\" \"vorn-run " << version() << "\" \"User Commands\"\n";
  page << ".SH NAME\nvorn\\-run \\- run one module out of process on CSV input\n";
  page << ".SH SYNOPSIS\n.B vorn\\-run\n[\\fIoptions\\fR] \\fIMODULE\\fR\n";
  page << ".SH DESCRIPTION\n" << roff(app.get_description()) << "\n";
  page << ".SH OPTIONS\n";
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional()) continue;
    std::string names;
    for (const std::string& name : option->get_snames()) names += (names.empty() ? "" : ", ") + ("-" + name);
    for (const std::string& name : option->get_lnames()) names += (names.empty() ? "" : ", ") + ("--" + name);
    page << ".TP\n\\fB" << roff(names) << "\\fR";
    const std::string type = option->get_type_name();
    if (option->get_type_size() != 0 && !type.empty()) page << " \\fI" << roff(type) << "\\fR";
    page << "\n" << roff(option->get_description()) << "\n";
  }
  const std::string footer = app.get_footer();
  const size_t codes = footer.find("Exit codes:");
  page << ".SH NOTES\n" << roff(footer.substr(0, codes)) << "\n";
  page << ".SH EXIT STATUS\n.nf\n"
       << roff(footer.substr(codes + std::string("Exit codes:\n").size())) << ".fi\n";
  return page.str();
}

}  // namespace vorn
