// Failure messages and questions of the windows.
#pragma once

#include "platform/binary_file.h"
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
enum class CopyChoice { PutBack, KeepFile, KeepApart, Cancel };

// Asks it of the file named `fileName`, saying which case it is. A torn
// file: "Put Back" (the default), "Keep the File" (the copy is deleted;
// offered only for a file that `reads` as a whole state) or Cancel. A file
// changed since: "Keep Apart" (the copy's old state becomes a file of its
// own; the default) or Cancel.
CopyChoice AskAboutCopy(QWidget* owner, const QString& title, const QString& fileName, const InterruptedCopy& copy,
                        bool reads);

} // namespace orlen2
