// Failure messages and questions of the windows.
#pragma once

#include "platform/failure.h"
#include "platform/interrupted_save.h"

#include <QString>

#include <optional>

class QWidget;

namespace orlen2 {

// Shows a failure in one message box titled `title`, modal to `owner`.
void ShowFailure(QWidget* owner, const QString& title, const Failure& failure);

// Shows a notice that is no failure of a file.
void ShowNotice(QWidget* owner, const QString& title, const QString& text);

// Asks a question whose safe answer, No, is the default. True for Yes.
bool AskYesNo(QWidget* owner, const QString& title, const QString& text);

// Asks the player what to do with the copy of the old state an interrupted
// save of the file named `fileName` left, saying which case it is: a
// button for each of the question's choices, its first the default ("Put
// Back", "Keep the File", "Keep Apart"), and Cancel, for which it returns
// nothing.
std::optional<CopyChoice> AskAboutCopy(QWidget* owner, const QString& title, const QString& fileName,
                                       const CopyQuestion& question);

} // namespace orlen2
