#pragma once
// Line editing for parlo-cli on a terminal, by libedit: a prompt, the usual
// editing keys (arrows, Home/End, Ctrl-A/E/K/U/W, Ctrl-L to redraw), and a
// history kept in a file. Keys are taken one at a time from the poll loop
// (libedit's unbuffered mode), so that lines the server sends can be shown
// while a line is being typed: hideLine() clears the prompt and the typed
// text, the caller prints, showLine() draws them again.
//
// Used by one thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct editline;
struct history;

namespace parlo::cli {

class LineEditor {
 public:
  // Reads the history from `historyFile` (when it exists), takes the
  // terminal and shows the prompt.
  LineEditor(std::string prompt, std::filesystem::path historyFile);
  // Clears the prompt and gives the terminal its settings back.
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Whether line editing fits: standard input and output are both terminals.
  static bool fitsTerminal();
  // ~/.parlo_cli_history ($HOME, else the account's home folder).
  static std::filesystem::path defaultHistoryFile();

  // Call when standard input is readable: takes one key (or key sequence).
  // Finished lines come back from takeLines().
  void readInput();
  // The lines finished since the last call; an empty optional for the end of
  // input (Ctrl-D on an empty line, or a terminal that went away).
  std::vector<std::optional<std::string>> takeLines();
  bool hasLines() const { return !lines_.empty(); }

  // Around output of the program's own: the prompt and typed text make way,
  // then come back as they were, the cursor where it was. Output in between
  // must end with a line break.
  void hideLine();
  void showLine();

  // Leaves the terminal to the caller (a password read without echo) and takes
  // it back with a fresh prompt.
  void pause();
  void resume();

 private:
  static char* promptOf(editline* el);
  // A finished line: into the history and its file.
  void remember(const std::string& line);
  // libedit keeps a finished line until told otherwise: the next line starts
  // empty, at the newest history entry, its prompt shown.
  void startNewLine();

  const std::string prompt_;
  const std::filesystem::path historyFile_;
  editline* el_ = nullptr;
  history* history_ = nullptr;
  bool active_ = false;  // libedit has the terminal (raw mode, prompt shown)
  bool hidden_ = false;
  std::vector<std::optional<std::string>> lines_;
};

}  // namespace parlo::cli
