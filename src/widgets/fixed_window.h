// The title bar and icon of the program's fixed windows.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <Qt>

namespace orlen2 {

// A title with a close button and the system menu; no minimize or maximize
// button. Together with a fixed size the user cannot resize the window.
inline Qt::WindowFlags FixedWindowFlags(Qt::WindowType kind) {
  return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

// A window icon drawn at 32 and at 16 pixels, from XPM drawings compiled
// into the program: no image file to find, no image-format plugin to load.
inline QIcon WindowIcon(const char* const* large, const char* const* small) {
  QIcon icon;
  icon.addPixmap(QPixmap(large));
  icon.addPixmap(QPixmap(small));
  return icon;
}

} // namespace orlen2
