#pragma once
// A program run by a test: its standard output is collected line by line.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parlo::test {

class ChildProcess {
 public:
  // Which output of the program is collected.
  enum class Capture { stdoutAndStderr, stderrOnly };

  // Starts `program` with `args`, the environment extended by `env`, and
  // stdout and stderr captured together (or stderr alone, stdout dropped).
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}, Capture capture = Capture::stdoutAndStderr);
  ~ChildProcess();  // kills the program if it still runs

  // Reads output until a line contains `needle`; returns that line.
  std::optional<std::string> waitForLine(const std::string& needle,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the program to end; its exit status, or none on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void signal(int sig);
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  void readAvailable(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string output_;
  size_t scanned_ = 0;
  std::optional<int> status_;
};

}  // namespace parlo::test
