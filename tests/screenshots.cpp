// Grabs the real windows to PNG files for the README:
//   screenshots OUTPUT_FOLDER
// The editor shows a small sample save state made on the spot.
#include "about/frmAbout.h"
#include "editor/frmEditor.h"
#include "widgets/application_style.h"
#include "widgets/open_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  orlen2::UseApplicationStyle(); // as the editor's own start does
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("orlen2.st0"));
  // A Nesticle state: its CPU RAM at 0x2000, the values at their addresses.
  constexpr int kRam = 0x2000;
  QByteArray bytes(16384, '\0');
  const std::pair<int, int> sample[] = {{0x700, 3}, {0x773, 120}, {0x774, 200}, {0x777, 5},
                                        {0x778, 4}, {0x779, 6},   {0x783, 2},   {0x784, 7}};
  for (const auto& [address, value] : sample) bytes[kRam + address] = char(value);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  file.close();

  // The history of this sample, kept with it.
  qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
  frmEditor editor;
  editor.findChild<orlen2::OpenDialog*>(QStringLiteral("OSdlg"))
      ->SetChooser([&](QWidget*, const orlen2::DialogRequest&) { return path; });
  editor.show();
  editor.findChild<QAction*>(QStringLiteral("mnuFileOpen"))->trigger();
  editor.findChild<QPushButton*>(QStringLiteral("cmdSpells"))->click();
  editor.findChild<QCheckBox*>(QStringLiteral("chkT"))->setChecked(true);
  QApplication::processEvents();
  bool ok = editor.grab().save(out + QStringLiteral("/editor.png"));

  QTimer::singleShot(100, [&] {
    frmAbout* about = editor.AboutWindow();
    ok = about->grab().save(out + QStringLiteral("/about.png")) && ok;
    about->reject();
  });
  editor.findChild<QAction*>(QStringLiteral("mnuFileAbout"))->trigger();

  // Two saves, each with more lives, then File > History.
  for (const char* lives : {"5", "9"}) {
    editor.findChild<QLineEdit*>(QStringLiteral("txtLiv"))->setText(QString::fromLatin1(lives));
    editor.findChild<QAction*>(QStringLiteral("mnuFileSave"))->trigger();
  }
  QTimer::singleShot(100, [&] {
    auto* history = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ok = history && history->grab().save(out + QStringLiteral("/history.png")) && ok;
    if (history) history->reject();
  });
  editor.findChild<QAction*>(QStringLiteral("mnuFileHistory"))->trigger();
  return ok ? 0 : 1;
}
