#include "failure_box.h"

#include <QMessageBox>

namespace orlen2 {

void ShowFailure(QWidget* owner, const QString& title, const Failure& failure) {
  QMessageBox box(QMessageBox::Warning, title, QString::fromStdString(failure.Message()), QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("failureBox"));
  box.exec();
}

} // namespace orlen2
