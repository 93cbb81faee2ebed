// Orlen 2 Editor: opens the editor window and runs until it is closed.
#include "frmEditor.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orlen 2 Editor"));
  QApplication::setApplicationVersion(QStringLiteral("1.00"));
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.orlen2_editor"));

  frmEditor editor;
  editor.CentreOnScreen();
  editor.show();
  return QApplication::exec();
}
