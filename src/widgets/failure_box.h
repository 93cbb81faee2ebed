// Failure messages and questions of the windows.
#pragma once

#include "platform/failure.h"

#include <QString>

class QWidget;

namespace orlen2 {

// Shows a failure in one message box titled `title`, modal to `owner`.
void ShowFailure(QWidget* owner, const QString& title, const Failure& failure);

// Shows a notice that is no failure of a file.
void ShowNotice(QWidget* owner, const QString& title, const QString& text);

// Asks a question whose safe answer, No, is the default. True for Yes.
bool AskYesNo(QWidget* owner, const QString& title, const QString& text);

// What to do with the copy of the old state an interrupted save left.
enum class CopyChoice { PutBack, KeepFile, Cancel };

// Asks it: "Put Back" (the default), "Keep the File" (the copy is deleted)
// or Cancel.
CopyChoice AskAboutCopy(QWidget* owner, const QString& title, const QString& text);

} // namespace orlen2
