/*
 * Draws and fills the console's log list and client list. Both share one flat look and one row
 * delegate, which paints rows itself: the log list has it choose colours by content, the client
 * list has it lay out tabs. The lists set their own palettes, and the delegate takes its
 * background and normal text colours from them through the style option.
 */
#include "console/ConsoleLists.h"

#include <QPainter>

namespace parlo::console {

namespace {

const QColor kLogBackground(255, 220, 185);
const QColor kNavy(0, 0, 128);

void setFlatLook(QListWidget& list) {
  list.setFrameShape(QFrame::Box);
  list.setFrameShadow(QFrame::Plain);
  list.setLineWidth(1);
  // Lets Qt measure one row and reuse the result, which fits because the delegate gives rows the
  // same height.
  list.setUniformItemSizes(true);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  QFont font = list.font();
  font.setStyleStrategy(QFont::NoAntialias);  // row colours stay exact
  list.setFont(font);
}

// Fixed rows; fill with the background (the selection's when selected) and
// draw the text 2 pixels in at the row's top, in the colour `colour` picks.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(QObject* parent, bool colourByContent, const ClientList* tabbed)
      : QStyledItemDelegate(parent), colourByContent_(colourByContent), tabbed_(tabbed) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The width still follows the text; the height is fixed whatever the font.
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data().toString();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    QColor fg = colourByContent_ ? logRowColour(text, selected, pal)
                                 : pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The view uses one painter for many rows, so pen and font are put back afterwards.
    p->save();
    p->fillRect(option.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(fg);
    p->setFont(option.font);
    QRect r = option.rect.adjusted(2, 0, 0, 0);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // A null list means no tab stops; the log list replaces its tabs before a row is stored.
    if (!tabbed_) {
      p->drawText(r, flags, text);
    } else {
      // Each tab moves to the next stop.
      const int stop = tabbed_->tabWidth();
      int x = 0;
      const QStringList parts = text.split('\t');
      for (int i = 0; i < parts.size(); ++i) {
        // Integer division finds the last stop passed, and one is added. With stops every 60
        // pixels, text ending at 75 continues at 120, and text ending exactly at 60 also moves to
        // 120.
        if (i > 0) x = (x / stop + 1) * stop;
        p->drawText(r.adjusted(x, 0, 0, 0), flags, parts[i]);
        x += option.fontMetrics.horizontalAdvance(parts[i]);
      }
    }
    p->restore();
  }

 private:
  bool colourByContent_;
  const ClientList* tabbed_;
};

}  // namespace

QColor logRowColour(const QString& text, bool selected, const QPalette& palette) {
  QColor colour = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  if (text.contains("<protocol><response")) colour = Qt::red;
  // Tested second so that it overrides red. Both colours also replace the selection's text colour.
  if (text.contains("<protocol><received")) colour = kNavy;
  return colour;
}

LogList::LogList(QWidget* parent) : QListWidget(parent) {
  setFlatLook(*this);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, kLogBackground);
  setPalette(pal);
  // The list is the delegate's parent and deletes it.
  setItemDelegate(new RowDelegate(this, true, nullptr));
}

void LogList::addLine(const QString& line) {
  QString text = line;
  text.replace('\t', "    ");
  text.remove('\r');
  const QStringList parts = text.split('\n');
  // Inserting at row 0 reverses the order, so the parts go in from last to first: for "a\nb", b is
  // inserted, then a above it.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) insertItem(0, *it);
  setCurrentRow(0);
}

ClientList::ClientList(QWidget* parent) : QListWidget(parent) {
  setFlatLook(*this);
  QPalette pal = palette();
  // Tooltip colours take the place of the normal ones, and the delegate then picks them up as Base
  // and Text.
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
  setPalette(pal);
  // The list passes itself so the delegate can ask for the tab width at paint time; being the
  // delegate's parent, it outlives that use.
  setItemDelegate(new RowDelegate(this, false, this));
}

int ClientList::tabWidth() const {
  // A horizontal dialog unit is a quarter of the font's average character width.
  return 10 * fontMetrics().averageCharWidth();
}

void ClientList::setRows(const QStringList& rows) {
  clear();
  addItems(rows);
}

}  // namespace parlo::console
