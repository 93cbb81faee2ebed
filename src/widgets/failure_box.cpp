#include "widgets/failure_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace orlen2 {

void ShowFailure(QWidget* owner, const QString& title, const Failure& failure) {
  QMessageBox box(QMessageBox::Warning, title, QString::fromStdString(failure.Message()), QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("failureBox"));
  box.exec();
}

void ShowNotice(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("noticeBox"));
  box.exec();
}

bool AskYesNo(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setObjectName(QStringLiteral("questionBox"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

CopyChoice AskAboutCopy(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner);
  box.setObjectName(QStringLiteral("copyBox"));
  box.button(QMessageBox::Yes)->setText(QObject::tr("&Put Back"));
  box.button(QMessageBox::No)->setText(QObject::tr("&Keep the File"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
  case QMessageBox::Yes: return CopyChoice::PutBack;
  case QMessageBox::No: return CopyChoice::KeepFile;
  default: return CopyChoice::Cancel;
  }
}

} // namespace orlen2
