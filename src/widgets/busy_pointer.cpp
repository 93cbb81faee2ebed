#include "widgets/busy_pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace orlen2 {

BusyPointer::~BusyPointer() {
  while (depth_ > 0) SetBusy(false);
}

void BusyPointer::SetBusy(bool busy) {
  if (busy) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++depth_;
  } else if (depth_ > 0) {
    QGuiApplication::restoreOverrideCursor();
    --depth_;
  }
}

} // namespace orlen2
