// The Open dialog of Windows itself, with the emulators' folders among its
// places (Windows builds only).
#pragma once

#include "widgets/open_dialog.h"

#include <optional>

namespace orlen2 {

// Shows the system's Open dialog, modal to `owner`: the chosen path (and
// the filter chosen, in `request`), an empty text for Cancel, or nothing
// when the dialog could not be shown (then Qt's own dialog serves).
std::optional<QString> ShowWindowsOpenDialog(QWidget* owner, DialogRequest& request);

} // namespace orlen2
