// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/run_command.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <optional>

#include "vorn-run/command_line.h"
#include "vorn-run/csv_source.h"
#include "vorn-run/csv_writer.h"
#include "vorn-run/json_lines_writer.h"
#include "vorn-run/output_file.h"
#include "vorn-run/parameter_set.h"
#include "vorn-run/password_store.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/read_ahead_source.h"
#include "vorn-run/run_services.h"
#include "vorn-run/signal_watcher.h"
#include "vorn-run/system_files.h"
#include "vorn-run/text_escape.h"
#include "vorn-run/write_behind_sink.h"

namespace vorn {

// Carries out one vorn-run invocation and turns its outcome into a message and an exit code. run()
// first has prepare() open the files and load the parameters and passwords, then builds a
// ModuleRun from moduleRunOptions() and callbacks(). Rows go from the input through a read-ahead
// thread to the module, and from there through a write-behind thread to the writer. Failures of
// the module or the session pass through the toRunError() overloads, so that one place reports
// them. Progress, lines and guarded output share the display.
RunError toRunError(const ModuleRunError& error) {
  using Kind = ModuleRunError::Kind;
  switch (error.kind()) {
    case Kind::NotLoaded:
    case Kind::Failed:
      return RunError(ExitCode::kModuleFailed, error.what());
    case Kind::MissingParameter:
      return RunError(ExitCode::kUsage,
                      std::string(error.what()) + " (--param " + error.detail() + "=VALUE or --params FILE)");
    case Kind::NoInteraction:
      return RunError(ExitCode::kUsage,
                      "the module does not support interaction, so --request cannot be used");
    case Kind::BrokeContract:
      return RunError(ExitCode::kSessionFailed, error.what());
    case Kind::Cancelled:
      return RunError(ExitCode::kCancelled, "cancelled");
    case Kind::BadExit:
      return RunError(ExitCode::kCrashed, error.what());
  }
  // Reached by a kind the switch does not list; without it the function would end without a value.
  return RunError(ExitCode::kSessionFailed, error.what());
}

RunError toRunError(const SessionError& error) {
  // The program given as --remote (or found) never served: no module ran, none crashed.
  if (error.startFailed()) return RunError(ExitCode::kSessionFailed, error.what());
  switch (error.kind()) {
    case SessionError::Kind::Crashed:
      // Ctrl-C on a terminal reaches the whole process group, the remote included.
      if (error.signal() == SIGINT || error.signal() == SIGTERM)
        return RunError(ExitCode::kCancelled, "cancelled");
      return RunError(ExitCode::kCrashed, std::string("the module crashed: ") + error.what());
    case SessionError::Kind::DeadlinePassed:
      return RunError(ExitCode::kDeadlinePassed, error.what());
    case SessionError::Kind::Cancelled:
      return RunError(ExitCode::kCancelled, "cancelled");
    case SessionError::Kind::ResourceLimit:
      return RunError(ExitCode::kResourceLimit, error.what());
    // These kinds share the general session failure below; they are listed so that the switch
    // names them openly.
    case SessionError::Kind::Protocol:
    case SessionError::Kind::Transport:
    case SessionError::Kind::Unavailable:
      break;
  }
  return RunError(ExitCode::kSessionFailed, std::string("session failure: ") + error.what());
}

RunCommand::RunCommand(const RunOptions& options, ProgressDisplay& display, SignalWatcher& watcher)
    : options_(options), display_(display), watcher_(watcher) {}

RunCommand::~RunCommand() = default;

// A failure in prepare() returns before any session is set up. Later ones are collected in
// `failure`, so that the output is closed and the bar removed before the one message is printed
// and its code returned.
int RunCommand::run() {
  try {
    prepare();
  } catch (const RunError& e) {
    line(std::string("vorn-run: ") + e.what());
    return toInt(e.code());
  } catch (const std::bad_alloc&) {
    line("vorn-run: out of memory while reading the parameters, the passwords and the input's header");
    return toInt(ExitCode::kInputOutput);
  }
  watcher_.sessionStarting();
  std::optional<RunError> failure;
  bool started = false;
  // ModuleRun takes its callbacks at construction, before its own address can be stored. They
  // therefore hold a reference to this pointer, which is set right after and read once a session
  // starts.
  ModuleRun* current = nullptr;
  ModuleRun run(moduleRunOptions(), callbacks(current, started));
  current = &run;
  try {
    if (options_.info) {
      writeChecked(run.information());
    } else {
      // Declared before the sink that refers to it, so it is destroyed after the sink.
      std::unique_ptr<OutputWriter> writer;
      if (options_.format == OutputFormat::kJsonLines) {
        writer = std::make_unique<JsonLinesWriter>(output_->stream());
      } else {
        writer = std::make_unique<CsvWriter>(output_->stream(), options_.delimiter);
      }
      // Reading the input and writing the output run beside the module, each on a thread of its
      // own; the rows handed to the writer are written also when the run fails.
      ReadAheadSource input(*input_);
      WriteBehindSink output(*writer);
      // Lets writeChecked() drain the queued rows before it writes a reply to the same stream. It
      // is reset on both ways out, because `output` ends with this block.
      writingBehind_ = &output;
      try {
        run.run(input, output);
      } catch (...) {
        writingBehind_ = nullptr;
        try {
          output.drain();
        } catch (...) {
          // The run's own failure is the one to report.
        }
        throw;
      }
      writingBehind_ = nullptr;
      // Outside the inner try, so that a write error after a successful run becomes the run's
      // failure.
      output.drain();
    }
  } catch (const RunError& e) {
    failure = e;
  } catch (const ModuleRunError& e) {
    failure = toRunError(e);
  } catch (const SessionError& e) {
    // Without a session the remote never ran: no module was there to crash.
    failure = started || e.startFailed()
                  ? toRunError(e)
                  : RunError(ExitCode::kSessionFailed, std::string("cannot start a session: ") + e.what());
  } catch (const std::bad_alloc&) {
    failure = RunError(ExitCode::kSessionFailed, "out of memory in vorn-run while it ran the module");
  } catch (const std::exception& e) {
    // Last of the handlers, since std::exception would also catch the std::bad_alloc handled
    // above.
    failure = RunError(ExitCode::kSessionFailed, e.what());
  }
  // What was written reaches its destination also after a failure.
  try {
    output_->close();
  } catch (const RunError& e) {
    // A close error is reported only when nothing failed earlier, as the first failure is the
    // likelier cause.
    if (!failure) failure = e;
  }
  display_.finish();
  // An interrupt replaces any other outcome, even success, because the failures it sets off would
  // hide the reason.
  if (watcher_.interrupted()) failure = RunError(ExitCode::kCancelled, "cancelled");
  // A quiet failure ends the run without a message and with the success code.
  if (!failure || failure->quiet()) return toInt(ExitCode::kSuccess);
  line(std::string("vorn-run: ") + failure->what());
  return toInt(failure->code());
}

// Raises RunError for what cannot be opened or read. The order matters: --param values follow the
// file so that they replace its entries, and the services come last because they use the loaded
// passwords.
void RunCommand::prepare() {
  passwords_ = std::make_unique<PasswordStore>();
  for (const auto& [name, path] : options_.passwordFiles) passwords_->addFile(name, path);
  for (const auto& [name, variable] : options_.passwordEnv) passwords_->addEnvironment(name, variable);

  parameters_ = std::make_unique<ParameterSet>();
  if (!options_.paramsFile.empty()) parameters_->load(options_.paramsFile);
  for (const auto& [name, value] : options_.params) parameters_->set(name, value);

  if (!options_.info) {
    if (options_.input.empty() && isTerminal(STDIN_FILENO) && !options_.quiet) {
      line(std::string("vorn-run: reading CSV from standard input (end it with ") + endOfInputKeys() + ")");
    }
    input_ = CsvSource::open(options_.input, options_.delimiter);
  }
  if (!options_.output.empty() && !options_.input.empty()) {
    // Checked before the output is opened, so that a refused run does not touch the input file
    // through it.
    if (sameFile(options_.input, options_.output)) {
      throw RunError(ExitCode::kUsage, "--output names the input file \"" + options_.input + "\"");
    }
  }
  output_ = OutputFile::open(options_.output);
  if (options_.output.empty() && sameTerminal(STDOUT_FILENO, STDERR_FILENO)) {
    // The records would otherwise land on the progress bar's line.
    output_->setWriteGuard([this](const std::function<void()>& write) { display_.exclusive(write); });
  }
  services_ = std::make_unique<RunServices>(options_.files, *passwords_, display_, options_.trace);
}

// Needs prepare() to have run, since it reads the parameters and hands out the services as a plain
// pointer that this object still owns. With --info there is no input, so the column names stay
// unset.
ModuleRunOptions RunCommand::moduleRunOptions() const {
  ModuleRunOptions run;
  run.module = options_.module;
  run.entry = options_.entry;
  run.component = options_.component;
  run.parameters = parameters_->entries();
  if (input_) run.inputColumns = input_->columnNames();
  run.hostName = "vorn-run";
  run.hostVersion = CommandLine::version();
  run.requests = options_.requests;
  run.valuesPerFetch = options_.batch;
  run.outputLimit = options_.limit;
  run.session.remotePath = options_.remote;
  run.session.record = options_.record;
  // Without --deadline a run has none: its operator watches it and ends it with Ctrl-C.
  run.session.callDeadline = std::chrono::milliseconds(0);
  if (options_.deadlineSeconds > 0) {
    // Rounded up, because 0 means no deadline: 0.0004 seconds is 0.4 ms and becomes 1 ms, where
    // truncation would give 0.
    const auto milliseconds = static_cast<int64_t>(std::ceil(options_.deadlineSeconds * 1000));
    run.session.callDeadline = std::chrono::milliseconds(milliseconds);
  }
  run.session.cancelDeadline = kCancelGrace;
  options_.containment.applyTo(run.session, options_.module, [this](const std::string& message) {
    if (!options_.quiet) display_.line("vorn-run: warning: " + message);
  });
  run.services = services_.get();
  return run;
}

// `run` and `started` are captured by reference and must outlive the callbacks; run() keeps both
// as locals declared before the ModuleRun. The trace and warning callbacks stay empty when the
// options do not ask for them.
ModuleRunCallbacks RunCommand::callbacks(ModuleRun*& run, bool& started) {
  ModuleRunCallbacks callbacks;
  callbacks.progress = [this](const std::string& data) { display_.report(data); };
  callbacks.reply = [this](const std::string& reply) { writeChecked("reply: " + escapeReply(reply)); };
  if (options_.trace) callbacks.trace = [this](const std::string& text) { display_.line(text); };
  if (!options_.quiet) {
    callbacks.warning = [this](const std::string& text) { line("vorn-run: warning: " + text); };
  }
  callbacks.stopRequested = [this] { return watcher_.interrupted(); };
  callbacks.sessionStarted = [this, &run, &started](HostSession& session) {
    started = true;
    // Copies the pointer now that it is set, so the cancel function does not depend on the
    // caller's variable.
    ModuleRun* cancellable = run;
    watcher_.attach(session, [cancellable] { cancellable->cancel(); });
  };
  callbacks.sessionEnding = [this] { watcher_.detach(); };
  return callbacks;
}

void RunCommand::writeChecked(const std::string& text) {
  // The records handed to the writer come first, and only one thread writes the stream at a time.
  if (writingBehind_ != nullptr) writingBehind_->drain();
  std::ostream& out = output_->stream();
  // The flush precedes the check because a buffered write can fail only when it reaches its
  // destination.
  out << text << '\n';
  out.flush();
  if (!out) throw writeFailure(out);
}

// Escapes the text first, since error messages can carry text from the module or from file names.
void RunCommand::line(const std::string& text) const { display_.line(escapeForTerminal(text)); }

}  // namespace vorn
