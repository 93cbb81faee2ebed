#include "gauge.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <cmath>

namespace orlen2 {
namespace {
// The style draws whole steps; this many steps per unit keep fractions visible.
constexpr int kSteps = 1000;
} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Gauge::SetRange(float minimum, float maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  update();
}

void Gauge::SetValue(float value) {
  if (value == value_) return;
  value_ = value;
  update();
}

double Gauge::Fraction() const {
  if (!(maximum_ > minimum_) || std::isnan(value_)) return 0;
  const double fraction = (double(value_) - minimum_) / (double(maximum_) - minimum_);
  return fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
}

void Gauge::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  option.initFrom(this);
  option.minimum = 0;
  option.maximum = kSteps * 255;
  option.progress = static_cast<int>(std::lround(Fraction() * option.maximum));
  option.textVisible = false;
  option.state |= QStyle::State_Horizontal;
  painter.drawControl(QStyle::CE_ProgressBar, option);
}

} // namespace orlen2
