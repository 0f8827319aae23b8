// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::test::ToolProcess: a built tool (vorn-run unless told otherwise) as a child process, with
// its standard input, output and error on pipes, for tests that check what it prints and how it
// exits. The child dies with the test process, and is killed when its deadline passes. One source
// per platform (tool_process_posix.cpp: fork, pipes, poll; tool_process_win32.cpp: CreateProcess
// with pipes, a reader thread per stream, a job object that kills on close).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test {

// How the child is started, beyond its arguments and input.
struct ToolLaunch {
  // The child's environment: on POSIX a fresh one (PATH and the sanitizers' settings) plus these;
  // on Windows the test's own (a process needs the system's variables there) with these set on top.
  std::vector<std::string> environment;
  bool closeOutput = false;        // close the read end of its standard output at once
  std::vector<int> closedInChild;  // standard descriptors (0, 1, 2) the child starts without
  std::string program;             // empty: the built vorn-run
  // Its standard output is text (vorn-trace's listing, vorn-replay's report), read as `err` is.
  bool textOutput = false;
  // (POSIX) resource limits of the child (RLIMIT_*, value); Windows has none to set.
  std::vector<std::pair<int, long long>> limits;
  // (POSIX) standard output and error on one pseudo-terminal, all read as `out`.
  bool terminal = false;
  // How long the child may run (times kTimeScale) before it is killed and the run fails.
  std::chrono::seconds deadline{120};
};

struct ToolResult {
  // The exit code: on POSIX 128 + N when a signal N ended it; on Windows the full 32-bit code.
  // -1 when the deadline passed and the child was killed.
  int exitCode = -1;
  bool timedOut = false;
  // Standard output as the bytes it holds, unless it is text (ToolLaunch::textOutput).
  std::string out;
  // Standard error as text: on Windows, where a program writes text with "\r\n" line ends, each
  // is read as "\n".
  std::string err;
};

// The ways a user or the system asks a running program to stop, each the platform's own.
enum class StopRequest {
  kInterrupt,  // Ctrl-C: SIGINT; the console's CTRL_C_EVENT
  kTerminate,  // SIGTERM; Ctrl-Break (CTRL_BREAK_EVENT)
  // (POSIX) the terminal goes away: SIGHUP. Its Windows counterpart, the console closing
  // (CTRL_CLOSE_EVENT), ends the program as soon as its handlers return: none is sent there.
  kHangUp,
};

class ToolProcess {
 public:
  // Starts vorn-run with `args`; `input` is written to its standard input, which is then closed.
  // `closeOutput` closes the read end of its standard output at once (a reader that went away);
  // the standard descriptors in `closedInChild` are closed in the child before it starts (a
  // program started with `<&-` or `>&-`).
  explicit ToolProcess(const std::vector<std::string>& args, std::string input = "",
                       const std::vector<std::string>& environment = {}, bool closeOutput = false,
                       const std::vector<int>& closedInChild = {});
  ToolProcess(const std::vector<std::string>& args, std::string input, const ToolLaunch& launch);
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  ~ToolProcess();

  // Reads the child's output until its standard error holds `text`; false when it ended first or
  // the deadline passed.
  bool waitForError(const std::string& text);
  // Asks the child to stop as a user or the system would (on Windows the console's control event
  // reaches the child's control handlers as the console would deliver it).
  void requestStop(StopRequest how);
  unsigned long pid() const;
  // Reads everything until the child closes its streams, then reaps it.
  ToolResult finish();

  // The requests after which a program may still end in order, on this platform.
  static std::vector<StopRequest> orderlyStopRequests();

  // The longest command line the platform hands over whole: on Windows 32767 characters in all,
  // quotes and blanks included (a longer one is refused); on POSIX far more than a test gives.
  static size_t commandLineLimit();

  // Starts, finishes and returns in one go.
  static ToolResult run(const std::vector<std::string>& args, std::string input = "",
                        const std::vector<std::string>& environment = {});
  static ToolResult run(const std::vector<std::string>& args, std::string input, const ToolLaunch& launch);

 private:
  struct Native;  // the platform's child and streams
  struct NativeEnd {
    void operator()(Native* native) const;  // kills a child still running, closes its streams
  };

  // The platform's parts. start() launches `argv` (the program first); pump() waits for more
  // output (appended to result_), the streams' end or the deadline: false once no stream is open
  // any more or the deadline passed; reap() waits for the child's end and gives its exit code;
  // kill() ends the child and whatever it started at once.
  void start(const std::vector<std::string>& argv, const ToolLaunch& launch);
  bool pump();
  int reap();
  void kill();

  std::unique_ptr<Native, NativeEnd> native_;
  std::string input_;
  std::chrono::steady_clock::time_point deadline_;
  bool expired_ = false;
  ToolResult result_;
};

}  // namespace vorn::test
