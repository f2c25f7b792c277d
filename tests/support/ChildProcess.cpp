/*
 * Runs a program as a child process and gathers its output through one pipe. The constructor forks
 * and keeps the reading end; waitForLine and wait both collect into output_, and scanned_ marks
 * how far waitForLine has searched. The exit status kept by wait tells the destructor that the
 * process is already reaped.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace parlo::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, Capture capture) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    if (capture == Capture::stderrOnly) {
      int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      close(devNull);
    } else {
      dup2(pipeFds[1], 1);
    }
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  // While the parent held a writing end, the pipe would never report its end.
  close(pipeFds[1]);
  outFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    // SIGKILL cannot be ignored, so the waitpid that reaps the child does not hang on an unwilling
    // program.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
}

void ChildProcess::readAvailable(std::chrono::milliseconds timeout) {
  pollfd p{outFd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return;
  char buf[4096];
  ssize_t n = read(outFd_, buf, sizeof buf);
  if (n > 0) output_.append(buf, static_cast<size_t>(n));
  else std::this_thread::sleep_for(timeout);  // closed: do not spin
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t end;
    // With "ab\ncd" collected, "ab" is searched and scanned_ becomes 3; "cd" waits for its
    // newline.
    while ((end = output_.find('\n', scanned_)) != std::string::npos) {
      std::string line = output_.substr(scanned_, end - scanned_);
      scanned_ = end + 1;
      if (line.find(needle) != std::string::npos) return line;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    readAvailable(std::chrono::milliseconds(50));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A program ended by signal 9 gives 137, as in a shell.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Whatever the program wrote before it ended is still in the pipe.
      char buf[4096];
      ssize_t n;
      pollfd p{outFd_, POLLIN, 0};
      while (poll(&p, 1, 0) > 0 && (n = read(outFd_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Reading while waiting keeps the program from blocking on a full pipe.
    readAvailable(std::chrono::milliseconds(20));
  }
  return status_;
}

void ChildProcess::signal(int sig) { kill(pid_, sig); }

}  // namespace parlo::test
