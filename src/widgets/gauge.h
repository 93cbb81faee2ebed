// A horizontal gauge whose value is a single-precision number.
#pragma once

#include <QWidget>

namespace orlen2 {

// Like a progress bar, but the value keeps its fraction (2.5 stays 2.5 and
// is drawn in proportion). A value outside the range is kept as given and
// drawn as the nearest end: below the minimum the gauge shows empty.
class Gauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(float value READ Value WRITE SetValue)

public:
  explicit Gauge(QWidget* parent = nullptr);

  float Minimum() const { return minimum_; }
  float Maximum() const { return maximum_; }
  float Value() const { return value_; }
  void SetRange(float minimum, float maximum);
  void SetValue(float value);
  // The part of the gauge that is filled, 0 to 1.
  double Fraction() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  float minimum_ = 0;
  float maximum_ = 255;
  float value_ = 0;
};

} // namespace orlen2
