#pragma once
// The console's two lists: the log list (rows coloured by their content,
// newest on top) and the client list (tab stops every 40 dialog units).
// Both have fixed rows of 13 pixels and draw their text 2 pixels in.
#include <QColor>
#include <QListWidget>
#include <QPalette>
#include <QString>
#include <QStyledItemDelegate>

namespace parlo::console {

constexpr int kRowHeight = 13;

// The text colour of a log row: the list's normal (or selection) colour;
// red for a row holding "<protocol><response", navy for one holding
// "<protocol><received" (navy wins when both occur).
QColor logRowColour(const QString& text, bool selected, const QPalette& palette);

// The log list "Log / protocol".
class LogList : public QListWidget {
  Q_OBJECT
 public:
  explicit LogList(QWidget* parent);
  // Adds a console line on top: tabs become four blanks, a line with line
  // breaks becomes several rows in their order, and the newest row is selected.
  void addLine(const QString& line);
};

// The client list, which shows the connections or the server info.
class ClientList : public QListWidget {
  Q_OBJECT
 public:
  explicit ClientList(QWidget* parent);
  // Pixels between two tab stops (40 dialog units of the list's font).
  int tabWidth() const;
  void setRows(const QStringList& rows);
};

}  // namespace parlo::console
