// The title bar and icon of the program's fixed windows.
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <Qt>

namespace orlen2 {

// A title with a close button and the system menu; no minimize or maximize
// button. Together with a fixed size the user cannot resize the window.
inline Qt::WindowFlags FixedWindowFlags(Qt::WindowType kind) {
  return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

// A window icon drawn at 32 and at 16 pixels.
inline QIcon WindowIcon(const QString& large, const QString& small) {
  QIcon icon;
  icon.addFile(large, QSize(32, 32));
  icon.addFile(small, QSize(16, 16));
  return icon;
}

} // namespace orlen2
