// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "run_figures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vorn::bench {
namespace {

using Clock = SampleSet::Clock;

constexpr uint32_t kColumns = 10;
// Must name columns of the header that RunComparison writes, c0 to c9. Both programs get this same
// selection.
constexpr char kSelected[] = "c0,c2,c4,c6,c8";

// For example, 1 s and 500000 us give 1.5e9.
double nanoseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e9 + static_cast<double>(time.tv_usec) * 1e3;
}

// Runs `argv` with its standard streams on /dev/null and adds its wall and CPU time to `times`.
void timeProgram(const std::vector<std::string>& argv, RunTimes& times) {
  // The pointers refer to the strings in `argv`, which outlive the call. The list is built before
  // the fork, so the child allocates nothing, and execv needs the null at its end.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Taken before the fork, so the wall time includes creating the process and loading the program.
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // execv returns only on failure; the child then exits with 127, which the parent reports as an
    // exception.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the usage of this one child, including descendants it has waited for, so earlier
  // runs do not mix into the CPU time.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  }
  const Clock::duration elapsed = Clock::now() - start;
  // The message shows the raw wait status, not the exit code: an exit with 1 appears as 256. A
  // failed run throws before either sample is added, so the wall and CPU sets stay the same
  // length.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " did not exit with 0 (status " + std::to_string(status) + ")");
  }
  times.wall.add(elapsed);
  times.cpu.add(nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime));
}

}  // namespace

RunComparison::RunComparison(uint32_t rows) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/vorn-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
  folder_ = pattern;
  input_ = folder_ + "/input.csv";
  std::FILE* file = std::fopen(input_.c_str(), "we");
  if (file == nullptr) throw std::runtime_error("cannot write the input");
  for (uint32_t c = 0; c < kColumns; ++c) std::fprintf(file, c == 0 ? "c%u" : ",c%u", c);
  std::fputc('\n', file);
  // 16-byte values of lower-case letters and digits that change from row to row.
  char value[17];
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < kColumns; ++c) {
      std::snprintf(value, sizeof value, "row%07uc%02uabc", r % 10000000u, c);
      if (c > 0) std::fputc(',', file);
      std::fwrite(value, 1, 16, file);
    }
    std::fputc('\n', file);
  }
  inputBytes_ = static_cast<uint64_t>(std::ftell(file));
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write the input");
}

// The file goes first, because rmdir removes only an empty folder.
RunComparison::~RunComparison() {
  if (!input_.empty()) ::unlink(input_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

// The two programs take turns, so a slow change in the machine's load reaches both. Repeated calls
// add to the same samples.
void RunComparison::measure(size_t repetitions) {
  for (size_t i = 0; i < repetitions; ++i) {
    timeProgram({VORN_RUN_PATH, "--param", std::string("columns=") + kSelected, "--input", input_,
                 VORN_UPPER_COLUMNS_PATH},
                vornRun_);
    timeProgram({VORN_IN_PROCESS_RUN_PATH, "--columns", kSelected, "--input", input_}, inProcess_);
  }
}

}  // namespace vorn::bench
