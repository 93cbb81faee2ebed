// Failure messages of the windows.
#pragma once

#include "failure.h"

#include <QString>

class QWidget;

namespace orlen2 {

// Shows a failure in one message box titled `title`, modal to `owner`.
void ShowFailure(QWidget* owner, const QString& title, const Failure& failure);

} // namespace orlen2
