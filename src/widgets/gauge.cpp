#include "widgets/gauge.h"

#include <QAccessibleWidget>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <cmath>

namespace orlen2 {
namespace {
// The style draws whole steps; this many steps per unit keep fractions visible.
constexpr int kSteps = 1000;

// What a screen reader learns of a gauge: a progress bar with its value and
// range ("Life", "200 of 255").
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
  explicit GaugeAccessible(Gauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                               : QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
    return QStringLiteral("%1 of %2").arg(double(gauge()->Value())).arg(double(gauge()->Maximum()));
  }
  QVariant currentValue() const override { return double(gauge()->Value()); }
  void setCurrentValue(const QVariant&) override {} // shown, never set from outside
  QVariant maximumValue() const override { return double(gauge()->Maximum()); }
  QVariant minimumValue() const override { return double(gauge()->Minimum()); }
  QVariant minimumStepSize() const override { return 1.0; }

private:
  Gauge* gauge() const { return static_cast<Gauge*>(widget()); }
};

QAccessibleInterface* GaugeAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(Gauge::staticMetaObject.className()) && object && object->isWidgetType())
    return new GaugeAccessible(static_cast<Gauge*>(object));
  return nullptr;
}

} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
  // Qt keeps one list of accessibility factories for the program.
  static const bool accessible = (QAccessible::installFactory(GaugeAccessibleFactory), true);
  Q_UNUSED(accessible);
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
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, double(value));
    QAccessible::updateAccessibility(&event);
  }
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
