/*
 * Paints the lamp as its fill colour with a grey outline.
 */
#include "console/StatusLamp.h"

#include <QPainter>

namespace parlo::console {

void StatusLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colour_);
  p.setPen(QColor(64, 64, 64));
  // A one-pixel pen draws one past the width and height, hence the shrink.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace parlo::console
