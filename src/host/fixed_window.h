// The title bar of the program's fixed windows.
#pragma once

#include <Qt>

namespace orlen2 {

// A title with a close button and the system menu; no minimize or maximize
// button. Together with a fixed size the user cannot resize the window.
inline Qt::WindowFlags FixedWindowFlags(Qt::WindowType kind) {
  return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

} // namespace orlen2
