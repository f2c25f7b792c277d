#include "cli/LineEditor.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>

// libedit's own interface (Debian libedit-dev).
#include <histedit.h>

namespace parlo::cli {
namespace {

constexpr int kHistoryLines = 1000;
constexpr char kEndOfInputKey = '\x04';  // Ctrl-D

// Arrow and editing keys as terminals send them, in both cursor-key modes
// (CSI and SS3). libedit binds the ones the terminal description names; these
// make them work whatever TERM says.
constexpr const char* kKeyBindings[][2] = {
    {"\\e[A", "ed-prev-history"}, {"\\eOA", "ed-prev-history"},     {"\\e[B", "ed-next-history"},
    {"\\eOB", "ed-next-history"}, {"\\e[C", "ed-next-char"},        {"\\eOC", "ed-next-char"},
    {"\\e[D", "ed-prev-char"},    {"\\eOD", "ed-prev-char"},        {"\\e[H", "ed-move-to-beg"},
    {"\\eOH", "ed-move-to-beg"},  {"\\e[1~", "ed-move-to-beg"},     {"\\e[F", "ed-move-to-end"},
    {"\\eOF", "ed-move-to-end"},  {"\\e[4~", "ed-move-to-end"},     {"\\e[3~", "ed-delete-next-char"},
};

int terminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Columns that `text` takes on the screen.
int widthOf(const wchar_t* begin, const wchar_t* end) {
  int width = 0;
  for (const wchar_t* c = begin; c < end; ++c) width += std::max(::wcwidth(*c), 0);
  return width;
}

int widthOf(const std::string& text) {
  std::mbstate_t state{};
  const char* source = text.c_str();
  std::wstring wide(text.size(), L'\0');
  size_t n = std::mbsrtowcs(wide.data(), &source, wide.size(), &state);
  if (n == static_cast<size_t>(-1)) return static_cast<int>(text.size());
  return widthOf(wide.data(), wide.data() + n);
}

}  // namespace

bool LineEditor::fitsTerminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

std::filesystem::path LineEditor::defaultHistoryFile() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* account = ::getpwuid(::getuid());
    home = account != nullptr ? account->pw_dir : nullptr;
  }
  return std::filesystem::path(home != nullptr ? home : ".") / ".parlo_cli_history";
}

LineEditor::LineEditor(std::string prompt, std::filesystem::path historyFile)
    : prompt_(std::move(prompt)), historyFile_(std::move(historyFile)) {
  // Keys beyond ASCII come in the terminal's character set (UTF-8 mostly).
  std::setlocale(LC_CTYPE, "");
  el_ = ::el_init("parlo-cli", stdin, stdout, stderr);
  history_ = ::history_init();
  if (el_ == nullptr || history_ == nullptr) throw std::runtime_error("cannot start line editing");
  HistEvent event;
  ::history(history_, &event, H_SETSIZE, kHistoryLines);
  ::history(history_, &event, H_SETUNIQUE, 1);  // a line sent twice in a row is kept once
  ::history(history_, &event, H_LOAD, historyFile_.c_str());  // none yet: an empty history

  ::el_set(el_, EL_CLIENTDATA, this);
  ::el_set(el_, EL_PROMPT, &LineEditor::promptOf);
  ::el_set(el_, EL_EDITOR, "emacs");
  ::el_set(el_, EL_HIST, ::history, history_);
  // Ctrl-C and the like give the terminal back before they end the program;
  // a resized window is measured again.
  ::el_set(el_, EL_SIGNAL, 1);
  for (const auto& [keys, action] : kKeyBindings) ::el_set(el_, EL_BIND, keys, action, nullptr);
  ::el_source(el_, nullptr);  // the user's own ~/.editrc, where there is one
  resume();
}

LineEditor::~LineEditor() {
  pause();
  ::el_end(el_);
  ::history_end(history_);
}

char* LineEditor::promptOf(editline* el) {
  void* editor = nullptr;
  ::el_get(el, EL_CLIENTDATA, &editor);
  return const_cast<char*>(static_cast<LineEditor*>(editor)->prompt_.c_str());
}

void LineEditor::remember(const std::string& line) {
  HistEvent event;
  ::history(history_, &event, H_ENTER, line.c_str());
  // The file may hold private messages: readable by its owner only, also
  // when it was made before.
  int fd = ::open(historyFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::close(fd);
  ::history(history_, &event, H_SAVE, historyFile_.c_str());
}

void LineEditor::startNewLine() {
  // Leaving unbuffered mode and entering it again is libedit's way to empty
  // the line and start on a new one (it then draws the prompt).
  ::el_set(el_, EL_UNBUFFERED, 0);
  ::el_set(el_, EL_UNBUFFERED, 1);
}

void LineEditor::readInput() {
  if (!active_) return;
  // A terminal that went away (its window closed) stays readable for ever.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  ::poll(&input, 1, 0);
  const bool hungUp = (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (hungUp && (input.revents & POLLIN) == 0) {
    lines_.emplace_back(std::nullopt);
    return;
  }
  int count = 0;
  const char* text = ::el_gets(el_, &count);
  if (text != nullptr && count > 0 && text[count - 1] == '\n') {
    // Enter: libedit has moved to the next row already.
    std::string line(text, static_cast<size_t>(count - 1));
    if (!line.empty()) remember(line);
    lines_.emplace_back(std::move(line));
    startNewLine();
    return;
  }
  // Ctrl-D on an empty line comes as a line of that one character; no text
  // at all after a key that left the line empty (a beep, a redraw), or at the
  // end of the terminal's input.
  const bool endOfInput = text != nullptr && count == 1 && text[0] == kEndOfInputKey;
  if (endOfInput || (text == nullptr && (count == 0 || hungUp))) lines_.emplace_back(std::nullopt);
}

std::vector<std::optional<std::string>> LineEditor::takeLines() {
  std::vector<std::optional<std::string>> lines;
  lines.swap(lines_);
  return lines;
}

void LineEditor::hideLine() {
  if (!active_ || hidden_) return;
  hidden_ = true;
  // Up to the row of the prompt (a long line wraps), then the prompt and the
  // text go.
  const LineInfoW* line = ::el_wline(el_);
  const int beforeCursor = widthOf(prompt_) + widthOf(line->buffer, line->cursor);
  const int row = beforeCursor / terminalColumns();
  if (row > 0) std::fprintf(stdout, "\033[%dA", row);
  std::fputs("\r\033[J", stdout);
  std::fflush(stdout);
}

void LineEditor::showLine() {
  if (!active_ || !hidden_) return;
  hidden_ = false;
  // Drawn afresh at the start of the row the cursor is on: prompt, text and
  // cursor position.
  ::el_set(el_, EL_REFRESH);
}

void LineEditor::pause() {
  if (!active_) return;
  hideLine();
  ::el_set(el_, EL_UNBUFFERED, 0);  // the terminal's own settings, libedit's signal handlers gone
  active_ = false;
  hidden_ = false;
}

void LineEditor::resume() {
  if (active_) return;
  active_ = true;
  ::el_set(el_, EL_UNBUFFERED, 1);  // an empty line, the prompt shown
}

}  // namespace parlo::cli
