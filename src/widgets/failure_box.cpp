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

CopyChoice AskAboutCopy(QWidget* owner, const QString& title, const QString& fileName, const InterruptedCopy& copy,
                        bool reads) {
  const QString copyName = QString::fromStdString(copy.copy);
  const bool torn = copy.verdict == CopyVerdict::Torn;
  QString text;
  if (!torn) {
    text = QObject::tr("\"%1\" was changed after a save of it was interrupted (through another of its names, or by "
                       "another program), so the old state kept in \"%2\" will not be put back over it.\n\nKeep that "
                       "old state as a file of its own beside it (\"-kept\" added to the name)?")
               .arg(fileName, copyName);
  } else if (reads) {
    text = QObject::tr("A save of \"%1\" was interrupted part-way. The file holds part of the new state and part of "
                       "the old one, yet reads as a whole state. Its old state is kept whole in \"%2\".\n\nPut the old "
                       "state back, or keep the file as it is and delete the copy?")
               .arg(fileName, copyName);
  } else {
    text = QObject::tr("A save of \"%1\" was interrupted part-way, and the file is damaged: it holds part of the new "
                       "state and part of the old one, and does not read as a save state. Its old state is kept whole "
                       "in \"%2\".\n\nPut the old state back?")
               .arg(fileName, copyName);
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::Cancel;
  if (torn && reads) buttons |= QMessageBox::No;
  QMessageBox box(QMessageBox::Warning, title, text, buttons, owner);
  box.setObjectName(QStringLiteral("copyBox"));
  box.button(QMessageBox::Yes)->setText(torn ? QObject::tr("&Put Back") : QObject::tr("&Keep Apart"));
  if (torn && reads) box.button(QMessageBox::No)->setText(QObject::tr("&Keep the File"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
  case QMessageBox::Yes: return torn ? CopyChoice::PutBack : CopyChoice::KeepApart;
  case QMessageBox::No: return CopyChoice::KeepFile;
  default: return CopyChoice::Cancel;
  }
}

} // namespace orlen2
