// Orlen 2 Editor: opens the editor window and runs until it is closed.
#include "frmEditor.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orlen 2 Editor"));
  QApplication::setApplicationVersion(QStringLiteral("1.00"));

  frmEditor editor;
  // Centred on the screen at start.
  if (const QScreen* screen = editor.screen())
    editor.move(screen->availableGeometry().center() - editor.rect().center());
  editor.show();
  return QApplication::exec();
}
