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

std::optional<CopyChoice> AskAboutCopy(QWidget* owner, const QString& title, const QString& fileName,
                                       const CopyQuestion& question) {
  const QString copyName = QString::fromStdString(question.copy);
  const bool torn = question.verdict == CopyVerdict::Torn;
  const bool reads = question.Offers(CopyChoice::KeepFile); // the file may be kept as it is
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
  // The first choice on Yes, the second, if any, on No.
  const auto caption = [](CopyChoice choice) {
    switch (choice) {
    case CopyChoice::PutBack: return QObject::tr("&Put Back");
    case CopyChoice::KeepFile: return QObject::tr("&Keep the File");
    case CopyChoice::KeepApart: return QObject::tr("&Keep Apart");
    }
    return QString();
  };
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::Cancel;
  if (question.choices.size() > 1) buttons |= QMessageBox::No;
  QMessageBox box(QMessageBox::Warning, title, text, buttons, owner);
  box.setObjectName(QStringLiteral("copyBox"));
  box.button(QMessageBox::Yes)->setText(caption(question.choices.at(0)));
  if (question.choices.size() > 1) box.button(QMessageBox::No)->setText(caption(question.choices[1]));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
  case QMessageBox::Yes: return question.choices.at(0);
  case QMessageBox::No: return question.choices.at(1);
  default: return std::nullopt;
  }
}

} // namespace orlen2
