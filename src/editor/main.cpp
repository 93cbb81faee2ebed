// Orlen 2 Editor: opens the editor window and runs until it is closed.
#include "frmEditor.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orlen 2 Editor"));
  QApplication::setApplicationVersion(QStringLiteral("1.00"));
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.orlen2_editor"));

  frmEditor editor;
  // Centred on the screen at start.
  if (const QScreen* screen = editor.screen())
    editor.move(screen->availableGeometry().center() - editor.rect().center());
  editor.show();
  return QApplication::exec();
}
