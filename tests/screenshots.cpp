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
  QByteArray bytes(16384, '\0');
  const std::pair<int, int> sample[] = {{9985, 3},  {10100, 120}, {10101, 200}, {10104, 5},
                                        {10105, 4}, {10106, 6},   {10116, 2},   {10117, 7}};
  for (const auto& [position, value] : sample) bytes[position - 1] = char(value);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  file.close();

  frmEditor editor;
  editor.OSdlg->SetChooser([&](QWidget*, const orlen2::DialogRequest&) { return path; });
  editor.show();
  editor.mnuFileOpen->trigger();
  editor.cmdSpells->click();
  editor.chkT->setChecked(true);
  QApplication::processEvents();
  bool ok = editor.grab().save(out + QStringLiteral("/editor.png"));

  QTimer::singleShot(100, [&] {
    frmAbout* about = editor.AboutWindow();
    ok = about->grab().save(out + QStringLiteral("/about.png")) && ok;
    about->reject();
  });
  editor.mnuFileAbout->trigger();
  return ok ? 0 : 1;
}
