#pragma once
// A status lamp: a filled rectangle in one colour.
#include <QColor>
#include <QWidget>

namespace parlo::console {

class StatusLamp : public QWidget {
  Q_OBJECT
 public:
  explicit StatusLamp(QWidget* parent) : QWidget(parent) {}
  QColor colour() const { return colour_; }
  void setColour(const QColor& colour) {
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_ = Qt::green;  // lime until set
};

}  // namespace parlo::console
