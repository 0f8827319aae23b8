// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::test::ToolProcess: the built vorn-run as a child process, with its standard input, output
// and error on pipes, for tests that check what it prints and how it exits. The child gets a fresh
// environment plus the variables given, and dies with the test process.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace vorn::test {

// How the child is started, beyond its arguments and input.
struct ToolLaunch {
  std::vector<std::string> environment;           // on top of PATH and the sanitizers' settings
  bool closeOutput = false;                       // close the read end of its standard output at once
  std::vector<int> closedInChild;                 // descriptors closed in the child before it starts
  std::string program;                            // empty: the built vorn-run
  std::vector<std::pair<int, long long>> limits;  // resource limits of the child (RLIMIT_*, value)
  bool terminal = false;  // standard output and error on one pseudo-terminal, all read as `out`
};

struct ToolResult {
  int exitCode = -1;  // 128 + N when a signal N ended it
  std::string out;
  std::string err;
};

class ToolProcess {
 public:
  // Starts vorn-run with `args`; `input` is written to its standard input, which is then closed.
  // `closeOutput` closes the read end of its standard output at once (a reader that went away);
  // the descriptors in `closedInChild` are closed in the child before it starts (a program started
  // with `<&-` or `>&-`).
  explicit ToolProcess(const std::vector<std::string>& args, std::string input = "",
                       const std::vector<std::string>& environment = {}, bool closeOutput = false,
                       const std::vector<int>& closedInChild = {});
  ToolProcess(const std::vector<std::string>& args, std::string input, const ToolLaunch& launch);
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  ~ToolProcess();

  // Reads the child's output until its standard error holds `text`; false when it ended first.
  bool waitForError(const std::string& text);
  void signal(int number);
  pid_t pid() const { return pid_; }
  // Reads everything until the child closes its streams, then reaps it.
  ToolResult finish();

  // Starts, finishes and returns in one go.
  static ToolResult run(const std::vector<std::string>& args, std::string input = "",
                        const std::vector<std::string>& environment = {});
  static ToolResult run(const std::vector<std::string>& args, std::string input, const ToolLaunch& launch);

 private:
  // One round of poll over the open pipes; false when nothing is open any more.
  bool pump();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string input_;
  size_t written_ = 0;
  ToolResult result_;
};

}  // namespace vorn::test
