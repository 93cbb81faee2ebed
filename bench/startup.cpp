// Start-up harness: `startup editor` shows the editor window in the
// program's style, as the editor's own start does, `startup minimal` a bare
// main window with one line edit, the floor of any Qt program. Each exits
// as soon as its window is on screen, so timing the whole process measures
// start-up to the first shown window.
#include "editor/frmEditor.h"
#include "widgets/application_style.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QWindow>

#include <cstring>
#include <memory>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::unique_ptr<QWidget> window;
  if (argc > 1 && std::strcmp(argv[1], "editor") == 0) {
    orlen2::UseApplicationStyle();
    window = std::make_unique<frmEditor>();
  } else {
    auto minimal = std::make_unique<QMainWindow>();
    minimal->setCentralWidget(new QLineEdit);
    window = std::move(minimal);
  }
  window->show();
  while (!window->windowHandle() || !window->windowHandle()->isExposed()) QApplication::processEvents();
  QApplication::processEvents(); // the first paint
  return 0;
}
