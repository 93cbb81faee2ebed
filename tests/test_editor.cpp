// The editor window, driven as a player drives it: real key events, the
// menus and real files.
#include "about/frmAbout.h"
#include "editor/frmEditor.h"
#include "editor/history_dialog.h"
#include "editor/emulator_folders.h"
#include "editor/file_names.h"
#include "widgets/application_style.h"
#include "widgets/gauge.h"
#include "widgets/open_dialog.h"
#include "widgets/settings.h"
#include "support.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace testing;

namespace {

// What message boxes an action showed; each is answered at once.
struct Messages {
  int count = 0;
  QString title;
  QString text;
  bool busyWhileShown = false;
  bool defaultIsNo = false; // the last box offered No as its default
};

// Answers each box with `answer` when it has that button, else accepts it.
Messages AnswerMessages(const std::function<void()>& action,
                        QMessageBox::StandardButton answer = QMessageBox::NoButton) {
  Messages shown;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&shown, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    ++shown.count;
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.busyWhileShown |= QGuiApplication::overrideCursor() != nullptr;
    shown.defaultIsNo = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
    if (QAbstractButton* button = box->button(answer)) {
      button->click();
    } else {
      box->accept();
    }
  });
  timer.start();
  action();
  timer.stop();
  return shown;
}

// The numeric field held by the box of that name.
orlen2::NumericField FieldNamed(const QString& box) {
  for (const orlen2::MapEntry& entry : orlen2::kFieldMap)
    if (entry.kind == orlen2::EntryKind::Field && box == QLatin1String(entry.name.data(), entry.name.size()))
      return entry.field;
  qFatal("no field %s", qPrintable(box));
}

QByteArray SaveStateBytes(quint32 seed, int size = 10240) { return RandomBytes(size, seed); }

// The window's controls, found as tools and screen readers find them: by
// their object names.
class Controls {
  QWidget& window_;
  template <typename T> T* Find(const char* name) const {
    T* found = window_.findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("the window has no %s", name);
    return found;
  }

public:
  explicit Controls(QWidget& window) : window_(window) {}

  QLineEdit* txtLiv = Find<QLineEdit>("txtLiv");
  QLineEdit* txtLife = Find<QLineEdit>("txtLife");
  QLineEdit* txtMagic = Find<QLineEdit>("txtMagic");
  QLineEdit* txtSword = Find<QLineEdit>("txtSword");
  QLineEdit* txtLifeLevel = Find<QLineEdit>("txtLifeLevel");
  QLineEdit* txtMagicLevel = Find<QLineEdit>("txtMagicLevel");
  QLineEdit* txtLifeCont = Find<QLineEdit>("txtLifeCont");
  QLineEdit* txtMagicCont = Find<QLineEdit>("txtMagicCont");
  QCheckBox* chkT = Find<QCheckBox>("chkT");
  QPushButton* cmdSpells = Find<QPushButton>("cmdSpells");
  QPushButton* cmdItems = Find<QPushButton>("cmdItems");
  orlen2::Gauge* Life = Find<orlen2::Gauge>("Life");
  orlen2::Gauge* Magic = Find<orlen2::Gauge>("Magic");
  orlen2::OpenDialog* OSdlg = Find<orlen2::OpenDialog>("OSdlg");
  QMenu* mnuFile = Find<QMenu>("mnuFile");
  QAction* mnuFileOpen = Find<QAction>("mnuFileOpen");
  QAction* mnuFileSave = Find<QAction>("mnuFileSave");
  QAction* mnuFileConnect = Find<QAction>("mnuFileConnect");
  QAction* mnuFileHistory = Find<QAction>("mnuFileHistory");
  QAction* mnuFileUndo = Find<QAction>("mnuFileUndo");
  QAction* mnuFileKeepHistory = Find<QAction>("mnuFileKeepHistory");
  QAction* mnuFileSep = Find<QAction>("mnuFileSep");
  QAction* mnuFileExit = Find<QAction>("mnuFileExit");
  QMenu* mnuHelp = Find<QMenu>("mnuHelp");
  QAction* mnuFileHelp = Find<QAction>("mnuFileHelp");
  QAction* mnuHelpSep = Find<QAction>("mnuHelpSep");
  QAction* mnuFileAbout = Find<QAction>("mnuFileAbout");
  // The captions, "lblEditor_0" to "lblEditor_7".
  QLabel* lblEditor[8] = {Find<QLabel>("lblEditor_0"), Find<QLabel>("lblEditor_1"), Find<QLabel>("lblEditor_2"),
                          Find<QLabel>("lblEditor_3"), Find<QLabel>("lblEditor_4"), Find<QLabel>("lblEditor_5"),
                          Find<QLabel>("lblEditor_6"), Find<QLabel>("lblEditor_7")};
};

// The window as designed, its controls in the order they read: row by row
// from the top, each row from the left.
const struct {
  const char* name;
  QRect geometry;
  const char* caption;
} kDesign[] = {
    {"lblEditor_0", {8, 8, 28, 13}, "Lives:"},
    {"txtLiv", {48, 8, 25, 19}, ""},
    {"lblEditor_6", {96, 8, 107, 13}, "# of Magic Containers:"},
    {"txtMagicCont", {208, 8, 25, 19}, ""},
    {"chkT", {8, 32, 57, 13}, "Thrust"},
    {"lblEditor_7", {96, 32, 80, 13}, "# of Life Potions:"},
    {"txtLifeCont", {208, 32, 25, 19}, ""},
    {"lblEditor_1", {8, 56, 20, 13}, "Life:"},
    {"Life", {48, 56, 97, 17}, ""},
    {"txtLife", {160, 56, 33, 19}, ""},
    {"lblEditor_2", {8, 80, 32, 13}, "Magic:"},
    {"Magic", {48, 80, 97, 17}, ""},
    {"txtMagic", {160, 80, 33, 19}, ""},
    {"lblEditor_3", {8, 112, 62, 13}, "Sword Level:"},
    {"txtSword", {80, 112, 33, 19}, ""},
    {"cmdSpells", {136, 112, 113, 25}, "Have all Spells    OFF"},
    {"lblEditor_4", {8, 136, 49, 13}, "Life Level:"},
    {"txtLifeLevel", {80, 136, 33, 19}, ""},
    {"cmdItems", {136, 152, 113, 25}, "Have all Items     OFF"},
    {"lblEditor_5", {8, 160, 61, 13}, "Magic Level:"},
    {"txtMagicLevel", {80, 160, 33, 19}, ""},
};

} // namespace

class TestEditor : public QObject, public ScratchFolder {
  Q_OBJECT

  std::unique_ptr<frmEditor> editor_;
  std::optional<Controls> ui_; // the window's, found again with each new window
  QString chosen_;             // what the stand-in Open dialog answers; empty: Cancel
  QString chosenFilter_;       // the filter the player picks in the dialog, if any
  int dialogs_ = 0;
  QWidget* dialogOwner_ = nullptr;
  QString dialogFilter_;
  orlen2::DialogRequest dialogRequest_;

  frmEditor& Editor() { return *editor_; }
  QLineEdit* Box(const char* name) { return Editor().findChild<QLineEdit*>(QString::fromLatin1(name)); }

  // A new editor window, as at the program's start, with the test's chooser
  // in place of the dialog.
  void StartEditor() {
    editor_ = std::make_unique<frmEditor>();
    ui_.emplace(*editor_);
    ui_->OSdlg->SetChooser([this](QWidget* owner, orlen2::DialogRequest& request) {
      ++dialogs_;
      dialogOwner_ = owner;
      dialogFilter_ = request.filter;
      dialogRequest_ = request;
      if (!chosenFilter_.isEmpty()) request.selectedFilter = chosenFilter_;
      return chosen_;
    });
    chosenFilter_.clear();
    dialogs_ = 0;
    editor_->show();
    editor_->activateWindow();
    if (!QTest::qWaitForWindowActive(editor_.get())) QFAIL("the editor window did not become active");
  }

  // Open through the menu, confirming `path` in the dialog.
  void Open(const QString& path) {
    chosen_ = path;
    ui_->mnuFileOpen->trigger();
  }

  // A save meant to fail: the file it saves into, the bytes the file must
  // still hold afterwards, and the failing disk it may meet.
  struct FailedSave {
    QString path;
    QByteArray bytes;
    std::optional<FailingDisk> disk;
  };
  // What a failed save leaves where the file was (a folder put there is
  // left as it is).
  enum class Left { TheOldBytes, NoFile, AFolder };
  // Who saves: root ignores permission bits; a player does not.
  enum class SavedBy { TheTests, APlayer };
  // How a save comes to fail, set up once the window holds edits.
  struct SaveFailure {
    void (TestEditor::*make)(FailedSave&) = nullptr;
    Left left = Left::TheOldBytes;
    SavedBy savedBy = SavedBy::TheTests;
  };
  void TypeANegativeLife(FailedSave&) {
    ui_->txtLife->selectAll();
    QTest::keyClicks(ui_->txtLife, "-5");
    QCOMPARE(ui_->txtLife->text(), QString("-5"));
  }
  void RemoveTheFile(FailedSave& save) { QVERIFY(QFile::remove(save.path)); }
  void TruncateTheFile(FailedSave& save) {
    save.bytes.truncate(10000);
    WriteFile(save.path, save.bytes);
  }
  void PutAFolderInItsPlace(FailedSave& save) {
    QVERIFY(QFile::remove(save.path));
    QVERIFY(QDir().mkdir(save.path));
  }
  void MakeItReadOnly(FailedSave& save) { QVERIFY(MakeReadOnly(save.path)); }
  void FailAWrite(FailedSave& save) {
    save.disk.emplace();
    save.disk->failWrite = 1;
    save.disk->tornBytes = 20; // part of the span reaches the disk before the failure
  }
  void FailTheFlush(FailedSave& save) {
    save.disk.emplace();
    save.disk->failSync = true;
  }

private slots:
  void initTestCase() {
    // The dialog's memory goes to a scratch place, not the player's own.
    QStandardPaths::setTestModeEnabled(true);
    // The history of this run's states, apart from every other run's.
    qputenv("XDG_STATE_HOME", QFile::encodeName(Path("state")));
  }

  void init() {
    orlen2::ProgramSettings()->clear();
    StartEditor();
  }
  void cleanup() { editor_.reset(); }

  void layoutMatchesTheDesign_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    for (const auto& r : kDesign) QTest::newRow(r.name) << r.name << r.geometry << r.caption;
  }
  void layoutMatchesTheDesign() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    auto* widget = Editor().centralWidget()->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
    QString text;
    if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) text = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(widget)) text = e->text();
    QCOMPARE(text, caption);
    if (auto* l = qobject_cast<QLabel*>(widget)) QCOMPARE(l->focusPolicy(), Qt::NoFocus);
    if (qobject_cast<orlen2::Gauge*>(widget)) QCOMPARE(widget->focusPolicy(), Qt::NoFocus);

    // Every caption is shown whole at the window's font.
    const QFontMetrics metrics(widget->font());
    const QStyle* style = widget->style();
    int needed = metrics.horizontalAdvance(text);
    if (qobject_cast<QCheckBox*>(widget))
      needed += style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    if (qobject_cast<QPushButton*>(widget)) needed += 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
    QVERIFY2(needed <= widget->width(), qPrintable(QString("%1 needs %2 px").arg(name).arg(needed)));
    if (qobject_cast<QLabel*>(widget)) QVERIFY(metrics.height() <= widget->height() + 1);
  }

  // A screen reader walks the controls in the order of the client's
  // children: the order they read in.
  void controlsReadRowByRow() {
    QStringList designed;
    for (const auto& r : kDesign) designed.append(QString::fromLatin1(r.name));
    QStringList children;
    for (const QWidget* widget : Editor().centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      children.append(widget->objectName());
    QCOMPARE(children, designed);
  }

  void windowIsFixedAndPlain() {
    frmEditor& w = Editor();
    QCOMPARE(w.windowTitle(), QString("Orlen 2 Save State Editor v1.0"));
    QCOMPARE(w.centralWidget()->size(), QSize(255, 185));
    QCOMPARE(w.centralWidget()->y(), w.menuBar()->height());
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowSystemMenuHint);
    QVERIFY(!w.windowIcon().isNull());
    w.CentreOnScreen();
    QCOMPARE(w.frameGeometry().center(), w.screen()->availableGeometry().center());
    QCOMPARE(QApplication::focusWidget(), ui_->txtLiv);
    QCOMPARE(ui_->Life->Value(), 0.0f);
    QCOMPARE(ui_->Magic->Value(), 0.0f);
    QVERIFY(!ui_->chkT->isChecked());
    QVERIFY(ui_->OSdlg->FileName().isEmpty());
    // Each label names its box for screen readers.
    QCOMPARE(ui_->txtMagicCont->accessibleName(), QString("# of Magic Containers"));
    QCOMPARE(ui_->lblEditor[3]->buddy(), ui_->txtSword);
    QCOMPARE(ui_->Life->accessibleName(), QString("Life"));
  }

  // On Windows the window has the system's own look.
  void windowsLookOnWindows() {
#ifdef Q_OS_WIN
    QCOMPARE(QApplication::style()->name(), QString("windowsvista"));
#else
    QSKIP("a Windows build's case");
#endif
  }

  // The program's style is the platform's own but for the arrow of a menu
  // bar's overflow button, which it draws without reading an image file.
  void theProgramsStyleKeepsThePlatformsLook() {
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the system's style as it is");
#else
    const QString platformStyle = QApplication::style()->name();
    orlen2::UseApplicationStyle();
    const auto restore = qScopeGuard([&] { QApplication::setStyle(platformStyle); });
    const auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    QVERIFY(style);
    QCOMPARE(style->baseStyle()->name(), platformStyle);
    QMenuBar bar;
    const auto* overflow = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(overflow);
    QVERIFY(!overflow->icon().pixmap(16).isNull());
#endif
  }

  void menusHoldTheCommands() {
    frmEditor& w = Editor();
    QCOMPARE(ui_->mnuFile->title(), QString("&File"));
    QCOMPARE(ui_->mnuHelp->title(), QString("&Help"));
    const QList<QAction*> file = ui_->mnuFile->actions();
    // The running game's command and the history's come after the original ones.
    QCOMPARE(file, (QList<QAction*>{ui_->mnuFileOpen, ui_->mnuFileSave, ui_->mnuFileConnect, ui_->mnuFileHistory,
                                    ui_->mnuFileUndo, ui_->mnuFileKeepHistory, ui_->mnuFileSep, ui_->mnuFileExit}));
    QCOMPARE(ui_->mnuFileHistory->text(), QString("&History..."));
    QCOMPARE(ui_->mnuFileHistory->shortcut(), QKeySequence("Ctrl+H"));
    QCOMPARE(ui_->mnuFileUndo->text(), QString("&Undo Last Save"));
    QCOMPARE(ui_->mnuFileUndo->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    QVERIFY(ui_->mnuFileKeepHistory->isCheckable());
    QVERIFY(ui_->mnuFileKeepHistory->isChecked()); // on unless turned off
    QVERIFY(ui_->mnuFileSep->isSeparator());
    QCOMPARE(ui_->mnuFileOpen->text(), QString("&Open"));
    QCOMPARE(ui_->mnuFileSave->text(), QString("&Save"));
    QCOMPARE(ui_->mnuFileConnect->text(), QString("Connect to &RetroArch"));
    QCOMPARE(ui_->mnuFileExit->text(), QString("&Exit"));
    QCOMPARE(ui_->mnuFileOpen->shortcut(), QKeySequence("Ctrl+O"));
    QCOMPARE(ui_->mnuFileSave->shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(ui_->mnuFileConnect->shortcut(), QKeySequence("Ctrl+R"));
    const QList<QAction*> help = ui_->mnuHelp->actions();
    QCOMPARE(help, (QList<QAction*>{ui_->mnuFileHelp, ui_->mnuHelpSep, ui_->mnuFileAbout}));
    QCOMPARE(ui_->mnuFileHelp->text(), QString("&Help"));
    QCOMPARE(ui_->mnuFileAbout->text(), QString("&About"));
    // Alt+F and Alt+H open the menus.
    const std::pair<Qt::Key, QMenu*> keys[] = {{Qt::Key_F, ui_->mnuFile}, {Qt::Key_H, ui_->mnuHelp}};
    for (const auto& [key, menu] : keys) {
      QTest::keyClick(ui_->txtLife, key, Qt::AltModifier);
      QTRY_VERIFY(menu->isVisible());
      menu->close();
      QTRY_VERIFY(!menu->isVisible());
    }
    // Help > Help does nothing: no window, no change.
    ui_->mnuFileHelp->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!w.AboutWindow());
  }

  void tabOrderFollowsTheRows() {
    const char* order[] = {"txtLiv",    "txtLife",  "txtMagic",     "txtSword",    "txtLifeLevel", "txtMagicLevel",
                           "cmdSpells", "cmdItems", "txtMagicCont", "txtLifeCont", "chkT",         "txtLiv"};
    QCOMPARE(QApplication::focusWidget()->objectName(), QString(order[0]));
    for (std::size_t i = 1; i < std::size(order); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString(order[i]));
    }
  }

  void typingIsCappedAndDrivesTheGauges_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("paste"); // pasted after the keys
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("gauge"); // NaN: the box has no gauge
    const double none = std::nan("");
    QTest::newRow("300 in life") << "txtLife"
                                 << ""
                                 << "300"
                                 << "255" << 255.0;
    QTest::newRow("255 in magic stays") << "txtMagic"
                                        << ""
                                        << "255"
                                        << "255" << 255.0;
    QTest::newRow("fourth character refused") << "txtLife"
                                              << ""
                                              << "1234"
                                              << "123" << 123.0;
    QTest::newRow("letters stay") << "txtMagic"
                                  << ""
                                  << "abc"
                                  << "abc" << 0.0;
    QTest::newRow("2.5 keeps its fraction") << "txtLife"
                                            << ""
                                            << "2.5"
                                            << "2.5" << 2.5;
    QTest::newRow("negative life") << "txtLife"
                                   << ""
                                   << "-5"
                                   << "-5" << -5.0;
    QTest::newRow("9 in sword") << "txtSword"
                                << ""
                                << "9"
                                << "8" << none;
    QTest::newRow("8 in sword stays") << "txtSword"
                                      << ""
                                      << "8"
                                      << "8" << none;
    QTest::newRow("second character refused") << "txtLifeLevel"
                                              << ""
                                              << "12"
                                              << "1" << none;
    QTest::newRow("9 in magic level") << "txtMagicLevel"
                                      << ""
                                      << "9"
                                      << "8" << none;
    QTest::newRow("9 in potions") << "txtLifeCont"
                                  << ""
                                  << "9"
                                  << "8" << none;
    QTest::newRow("9 in containers") << "txtMagicCont"
                                     << ""
                                     << "9"
                                     << "8" << none;
    QTest::newRow("9 in lives stays") << "txtLiv"
                                      << ""
                                      << "9"
                                      << "9" << none;
    QTest::newRow("paste keeps what fits") << "txtLife"
                                           << ""
                                           << "1234"
                                           << "123" << 123.0;
    QTest::newRow("paste into a full box") << "txtMagic"
                                           << "12"
                                           << "345"
                                           << "123" << 123.0;
    QTest::newRow("paste 95 into sword") << "txtSword"
                                         << ""
                                         << "95"
                                         << "8" << none;
    QTest::newRow("paste into lives") << "txtLiv"
                                      << ""
                                      << "42"
                                      << "4" << none;
    QTest::newRow("second lives character refused") << "txtLiv"
                                                    << ""
                                                    << "12"
                                                    << "1" << none;
  }
  void typingIsCappedAndDrivesTheGauges() {
    QFETCH(QString, box);
    QFETCH(QString, keys);
    QFETCH(QString, paste);
    QFETCH(QString, text);
    QFETCH(double, gauge);
    QLineEdit* edit = Box(qPrintable(box));
    edit->setFocus();
    QTest::keyClicks(edit, keys);
    if (!paste.isEmpty()) {
      QGuiApplication::clipboard()->setText(paste);
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), text);
    if (!std::isnan(gauge)) {
      orlen2::Gauge* g = box == "txtLife" ? ui_->Life : ui_->Magic;
      QCOMPARE(g->Value(), float(gauge));
      if (gauge < 0) QCOMPARE(g->Fraction(), 0.0); // drawn empty, nothing fails
    }
  }

  void deletingEmptiesTheGauge() {
    QTest::keyClicks(ui_->txtLife, "200");
    QCOMPARE(ui_->Life->Value(), 200.0f);
    for (int i = 0; i < 3; ++i) QTest::keyClick(ui_->txtLife, Qt::Key_Backspace);
    QCOMPARE(ui_->txtLife->text(), QString());
    QCOMPARE(ui_->Life->Value(), 0.0f);
  }

  void loadedTextLongerThanTheLimit() {
    // Lives has no cap, so a loaded 255 stays whole in its one-character box.
    frmEditor& w = Editor();
    QLineEdit* lives = ui_->txtLiv;
    lives->setFocus();
    w.SetFieldText(orlen2::NumericField::Lives, "255");
    QCOMPARE(lives->text(), QString("255"));
    lives->end(false);
    QTest::keyClick(lives, Qt::Key_7); // no longer
    QCOMPARE(lives->text(), QString("255"));
    QTest::keyClick(lives, Qt::Key_Backspace); // shorter is fine
    QCOMPARE(lives->text(), QString("25"));
    lives->home(false);
    QTest::keyClick(lives, Qt::Key_Delete);
    QCOMPARE(lives->text(), QString("5"));
    QTest::keyClick(lives, Qt::Key_4); // at the limit again: refused
    QCOMPARE(lives->text(), QString("5"));

    // Once emptied, the box takes one character as ever.
    w.SetFieldText(orlen2::NumericField::Lives, "12");
    lives->selectAll();
    QTest::keyClick(lives, Qt::Key_Delete);
    QTest::keyClicks(lives, "12");
    QCOMPARE(lives->text(), QString("1"));
  }

  // One edit of a box that holds a text: keys or a paste, at the caret or
  // over a selection.
  void editsKeepWithinTheLimit_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("before"); // set as a load sets it
    QTest::addColumn<int>("start");      // caret, or start of the selection
    QTest::addColumn<int>("length");     // of the selection
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("paste");
    QTest::addColumn<QString>("after");
    QTest::newRow("paste at the caret keeps the text after it") << "txtLife"
                                                                << "12" << 1 << 0 << ""
                                                                << "23"
                                                                << "122";
    QTest::newRow("paste at the start") << "txtLife"
                                        << "12" << 0 << 0 << ""
                                        << "12"
                                        << "112";
    QTest::newRow("paste over a selection") << "txtLife"
                                            << "123" << 1 << 1 << ""
                                            << "789"
                                            << "173";
    QTest::newRow("paste stops at a line break") << "txtLife"
                                                 << "" << 0 << 0 << ""
                                                 << "\n\n\n7"
                                                 << "";
    QTest::newRow("paste keeps the first line") << "txtLife"
                                                << "" << 0 << 0 << ""
                                                << "12\r\n3"
                                                << "12";
    QTest::newRow("paste over a long loaded text") << "txtLiv"
                                                   << "255" << 0 << 3 << ""
                                                   << "12"
                                                   << "1";
    QTest::newRow("key over part of a long loaded text") << "txtLiv"
                                                         << "255" << 1 << 2 << "9"
                                                         << ""
                                                         << "255";
    QTest::newRow("key into a full box") << "txtMagic"
                                         << "123" << 1 << 0 << "4"
                                         << ""
                                         << "123";
    QTest::newRow("key over a selection in a full box") << "txtMagic"
                                                        << "123" << 1 << 1 << "4"
                                                        << ""
                                                        << "143";
  }
  void editsKeepWithinTheLimit() {
    QFETCH(QString, box);
    QFETCH(QString, before);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, keys);
    QFETCH(QString, paste);
    QFETCH(QString, after);
    QLineEdit* edit = Box(qPrintable(box));
    edit->setFocus();
    Editor().SetFieldText(FieldNamed(box), before.toStdString());
    QCOMPARE(edit->text(), before);
    edit->setSelection(start, length);
    if (length == 0) edit->setCursorPosition(start);
    QTest::keyClicks(edit, keys);
    if (!paste.isEmpty()) {
      QGuiApplication::clipboard()->setText(paste);
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), after);
  }

  void undoNeverPassesTheLimit() {
    frmEditor& w = Editor();
    QLineEdit* lives = ui_->txtLiv;
    lives->setFocus();
    w.SetFieldText(orlen2::NumericField::Lives, "12");
    lives->end(false);
    QTest::keyClick(lives, Qt::Key_Backspace);
    QCOMPARE(lives->text(), QString("1"));
    QTest::keyClick(lives, Qt::Key_Z, Qt::ControlModifier); // would pass the limit: nothing
    QCOMPARE(lives->text(), QString("1"));
    QTest::keyClicks(lives, "3456"); // and typing is still checked
    QCOMPARE(lives->text(), QString("1"));

    w.SetFieldText(orlen2::NumericField::Lives, "255");
    lives->selectAll();
    QTest::keyClick(lives, Qt::Key_Delete);
    QTest::keyClick(lives, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(lives->text(), QString()); // never a cut-down "2"
    QTest::keyClicks(lives, "34");
    QCOMPARE(lives->text(), QString("3"));

    // Undo of ordinary typing works as ever.
    lives->selectAll();
    QTest::keyClick(lives, Qt::Key_7);
    QTest::keyClick(lives, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(lives->text(), QString("3"));
  }

  void togglesSwitchTheirCaptions() {
    frmEditor& w = Editor();
    QTest::mouseClick(ui_->cmdItems, Qt::LeftButton);
    QCOMPARE(ui_->cmdItems->text(), QString("Have all Items     ON "));
    QCOMPARE(ui_->cmdSpells->text(), QString("Have all Spells    OFF"));
    QTest::mouseClick(ui_->cmdItems, Qt::LeftButton);
    QCOMPARE(ui_->cmdItems->text(), QString("Have all Items     OFF"));
    QTest::mouseClick(ui_->cmdSpells, Qt::LeftButton);
    QCOMPARE(ui_->cmdSpells->text(), QString("Have all Spells    ON "));
    QCOMPARE(w.ToggleCaption(orlen2::Toggle::Spells), std::string("Have all Spells    ON "));
    // Any caption but the exact OFF text becomes OFF.
    ui_->cmdSpells->setText("odd");
    QTest::mouseClick(ui_->cmdSpells, Qt::LeftButton);
    QCOMPARE(ui_->cmdSpells->text(), QString("Have all Spells    OFF"));
  }

  void openShowsTheValuesWholeThenCapped() {
    QByteArray bytes = SaveStateBytes(1);
    const std::map<int, int> stored{{kRam + 0x700, 12}, {kRam + 0x773, 200}, {kRam + 0x774, 2}, {kRam + 0x777, 200},
                                    {kRam + 0x778, 9},  {kRam + 0x779, 0},   {kRam + 0x783, 8}, {kRam + 0x784, 3}};
    for (const auto& [position, value] : stored) SetByte(bytes, position, value);
    const QString path = Path("open.st0");
    WriteFile(path, bytes);
    ui_->cmdSpells->click();
    ui_->chkT->setChecked(true);

    Open(path);
    frmEditor& w = Editor();
    QCOMPARE(ui_->txtLiv->text(), QString("12")); // never cut to "1"
    QCOMPARE(ui_->txtMagic->text(), QString("200"));
    QCOMPARE(ui_->Magic->Value(), 200.0f);
    QCOMPARE(ui_->txtLife->text(), QString("2"));
    QCOMPARE(ui_->Life->Value(), 2.0f);
    QCOMPARE(ui_->txtSword->text(), QString("8")); // not "2"
    QCOMPARE(ui_->txtMagicLevel->text(), QString("8"));
    QCOMPARE(ui_->txtLifeLevel->text(), QString("0"));
    QCOMPARE(ui_->txtLifeCont->text(), QString("8"));
    QCOMPARE(ui_->txtMagicCont->text(), QString("3"));
    QCOMPARE(ui_->OSdlg->FileName(), path);
    // The dialog is modal to the window; every kind of state is shown
    // first, by exact names, then Nesticle's with its own "*.st*", then
    // each other emulator's.
    QCOMPARE(dialogOwner_, &w);
    const QStringList filters = dialogFilter_.split(";;");
    QCOMPARE(dialogRequest_.selectedFilter, filters.value(0));
    QCOMPARE(filters.value(1), QString("Nesticle Saved State Files (*.st*)"));
    QCOMPARE(filters.last(), QString("All Files (*)"));
    const auto matches = [](const QString& filter, const QString& name) {
      const QString patterns = filter.section('(', -1).chopped(1);
      for (const QString& pattern : patterns.split(' '))
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
          return true;
      return false;
    };
    QVERIFY(filters[0].startsWith("All save states (*.st0 *.st1 "));
    for (const QString name :
         {"slot.st0", "slot.st9", "slot.fc0", "slot.fcs", "game.state", "game.state1", "game.state.auto", "game.nst",
          "game.ns1", "game.ns9", "game.mc0", "game.mca", "game.mss"})
      QVERIFY2(matches(filters[0], name), qPrintable(name));
    for (const QString name : {"bracket.stl", "game.stx", "movie.fcm", "game.nes", "notes.state.txt"})
      QVERIFY2(!matches(filters[0], name), qPrintable(name));
    QVERIFY(matches(filters[1], "bracket.stl")); // Nesticle's own filter, as it always was
    for (const QString& filter : filters.mid(2, filters.size() - 3))
      QVERIFY2(!filter.contains('?') && !filter.contains("*.st*"), qPrintable(filter));
    // Opening leaves the toggles and the Thrust box as they were.
    QCOMPARE(ui_->cmdSpells->text(), QString("Have all Spells    ON "));
    QVERIFY(ui_->chkT->isChecked());
    QCOMPARE(ReadFile(path), bytes);

    // Typing still obeys the length limit after a long loaded text.
    ui_->txtLiv->setFocus();
    ui_->txtLiv->end(false);
    QTest::keyClick(ui_->txtLiv, Qt::Key_5);
    QCOMPARE(ui_->txtLiv->text(), QString("12"));

    // Save with no edits: 12 goes back as 12; capped fields as their caps.
    ui_->cmdSpells->click(); // OFF again
    ui_->chkT->setChecked(false);
    ui_->mnuFileSave->trigger();
    const QByteArray after = ReadFile(path);
    QCOMPARE(int(ByteAt(after, kRam + 0x700)), 12);
    QCOMPARE(int(ByteAt(after, kRam + 0x777)), 8);
    QCOMPARE(int(ByteAt(after, kRam + 0x778)), 8);
    const std::vector<int> changed = Differences(bytes, after);
    QCOMPARE(changed, (std::vector<int>{kRam + 0x777, kRam + 0x778})); // only the two that did not fit
  }

  void editsTogglesAndThrustReachTheFile() {
    const QByteArray bytes = SaveStateBytes(2);
    const QString path = Path("edit.st1");
    WriteFile(path, bytes);
    Open(path);
    const std::map<QLineEdit*, QString> typed{
        {ui_->txtLiv, "4"},       {ui_->txtLife, "100"},     {ui_->txtMagic, "7.5"},  {ui_->txtSword, "3"},
        {ui_->txtLifeLevel, "5"}, {ui_->txtMagicLevel, "6"}, {ui_->txtLifeCont, "7"}, {ui_->txtMagicCont, "x"}};
    for (const auto& [box, text] : typed) {
      box->selectAll();
      QTest::keyClicks(box, text);
    }
    QTest::mouseClick(ui_->cmdItems, Qt::LeftButton);
    QTest::mouseClick(ui_->chkT, Qt::LeftButton);
    QVERIFY(ui_->chkT->isChecked());
    // Ctrl+S from inside a text box.
    ui_->txtMagic->setFocus();
    const Messages shown = AnswerMessages([&] { QTest::keyClick(ui_->txtMagic, Qt::Key_S, Qt::ControlModifier); });
    QCOMPARE(shown.count, 0);

    const QByteArray after = ReadFile(path);
    QCOMPARE(after.size(), bytes.size());
    std::map<int, int> expected{{kRam + 0x700, 4}, {kRam + 0x773, 8}, {kRam + 0x774, 100},
                                {kRam + 0x777, 3}, {kRam + 0x778, 6}, {kRam + 0x779, 5},
                                {kRam + 0x783, 7}, {kRam + 0x784, 0}, {kRam + 0x796, 20}};
    for (int p = kRam + 0x785; p <= kRam + 0x78C; ++p) expected[p] = 1;
    for (const auto& [position, value] : expected) QCOMPARE(int(ByteAt(after, position)), value);
    for (int position : Differences(bytes, after))
      QVERIFY2(expected.count(position), qPrintable(QString::number(position)));
  }

  // Save before any Open says that no state is open, and writes nothing.
  void saveBeforeOpenSaysNoStateIsOpen() {
    const Messages shown = AnswerMessages([&] { QTest::keyClick(ui_->txtLiv, Qt::Key_S, Qt::ControlModifier); });
    QCOMPARE(shown.count, 1);
    QCOMPARE(shown.title, frmEditor::kCaption);
    QCOMPARE(shown.text, QString("No save state is open, so there is nothing to save. Open one with File > Open "
                                 "(Ctrl+O) first."));
    QVERIFY(!Editor().IsBusy());
    QVERIFY(ui_->OSdlg->FileName().isEmpty());
    QCOMPARE(Editor().windowTitle(), frmEditor::kCaption);
  }

  void cancelChangesNothing() {
    const QByteArray bytes = SaveStateBytes(3);
    const QString path = Path("cancel.st2");
    WriteFile(path, bytes);
    Open(path);
    ui_->txtLife->selectAll();
    QTest::keyClicks(ui_->txtLife, "77");
    // Ctrl+O from inside a text box shows the dialog; Cancel keeps the edit.
    chosen_.clear();
    const int before = dialogs_;
    QTest::keyClick(ui_->txtLife, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs_, before + 1);
    QCOMPARE(ui_->txtLife->text(), QString("77"));
    QCOMPARE(ui_->OSdlg->FileName(), path);
  }

  // A refused or failed save shows one message and changes nothing.
  void failedSavesChangeNothing_data() {
    QTest::addColumn<SaveFailure>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("negative life") << SaveFailure{&TestEditor::TypeANegativeLife} << "Life holds \"-5\"";
    QTest::newRow("file removed") << SaveFailure{&TestEditor::RemoveTheFile, Left::NoFile} << "File not found";
    QTest::newRow("truncated below the map")
        << SaveFailure{&TestEditor::TruncateTheFile} << "too short to be an Orlen 2 save state";
    QTest::newRow("replaced by a folder")
        << SaveFailure{&TestEditor::PutAFolderInItsPlace, Left::AFolder} << "Not a regular file";
    QTest::newRow("made read-only") << SaveFailure{&TestEditor::MakeItReadOnly, Left::TheOldBytes, SavedBy::APlayer}
                                    << kReadOnlyReason;
    QTest::newRow("write fails part-way")
        << SaveFailure{&TestEditor::FailAWrite} << FailureWords(FailingDisk::kWriteError);
    QTest::newRow("flush fails") << SaveFailure{&TestEditor::FailTheFlush} << FailureWords(FailingDisk::kSyncError);
  }
  void failedSavesChangeNothing() {
    QFETCH(SaveFailure, failure);
    QFETCH(QString, reason);
    const QString path = Path("fail.st3");
    QFile::remove(path);
    QDir(path).removeRecursively();
    FailedSave save{path, SaveStateBytes(4), {}};
    WriteFile(path, save.bytes);
    // The failing disk fails the state's own writes here; the history's
    // failures are the process tests'.
    ui_->mnuFileKeepHistory->trigger();
    Open(path);
    frmEditor& w = Editor();
    ui_->txtSword->selectAll();
    QTest::keyClicks(ui_->txtSword, "1");
    ui_->cmdItems->click();
    (this->*failure.make)(save);
    if (QTest::currentTestFailed()) return; // a check of the setup failed

    Messages shown;
    {
      std::optional<Unprivileged> asPlayer;
      if (failure.savedBy == SavedBy::APlayer) asPlayer.emplace();
      shown = AnswerMessages([&] { ui_->mnuFileSave->trigger(); });
    }
    QCOMPARE(shown.count, 1);
    QCOMPARE(shown.title, QString("Orlen 2 Save State Editor v1.0"));
    QVERIFY2(shown.text.contains(reason), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(QDir::toNativeSeparators(path)), qPrintable(shown.text));
    QVERIFY(!shown.busyWhileShown);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!w.IsBusy());
    if (failure.left == Left::TheOldBytes) QCOMPARE(ReadFile(path), save.bytes);
    if (failure.left == Left::NoFile) QVERIFY(!QFile::exists(path));

    // The window still takes input.
    QVERIFY(!QApplication::activeModalWidget());
    ui_->txtSword->setFocus();
    ui_->txtSword->selectAll();
    QTest::keyClicks(ui_->txtSword, "2");
    QCOMPARE(ui_->txtSword->text(), QString("2"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir(path).removeRecursively();
  }

  // Another program wrote the file after Open: Save asks first, No being
  // the default; No leaves file and window alone, Yes saves as always.
  void changedOnDiskAsksBeforeSaving_data() {
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("No keeps the newer file") << false;
    QTest::newRow("Yes saves the values shown") << true;
  }
  void changedOnDiskAsksBeforeSaving() {
    QFETCH(bool, overwrite);
    const QString path = Path("changed.st0");
    QByteArray opened = SaveStateBytes(61);
    SetByte(opened, kRam + 0x700, 3);
    WriteFile(path, opened);
    Open(path);
    ui_->txtSword->selectAll();
    QTest::keyClicks(ui_->txtSword, "2");
    // The emulator saves to the same slot meanwhile: more lives, a new level.
    QByteArray newer = opened;
    SetByte(newer, kRam + 0x700, 7);
    SetByte(newer, kRam + 0x778, 6);
    WriteFile(path, newer);

    const Messages asked =
        AnswerMessages([&] { ui_->mnuFileSave->trigger(); }, overwrite ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.title, frmEditor::kCaption);
    QCOMPARE(asked.text,
             QString("\"changed.st0\" has changed on disk since it was opened. Overwrite it with the values shown?"));
    QVERIFY(asked.defaultIsNo);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(ui_->txtSword->text(), QString("2"));
    const QByteArray after = ReadFile(path);
    if (!overwrite) {
      QCOMPARE(after, newer);
      return;
    }
    QCOMPARE(int(ByteAt(after, kRam + 0x700)), 3); // the window's values, as any save
    QCOMPARE(int(ByteAt(after, kRam + 0x777)), 2);
    // The file now holds what the window saved: the next Save does not ask.
    QCOMPARE(AnswerMessages([&] { ui_->mnuFileSave->trigger(); }).count, 0);
  }

#ifndef _WIN32
  // Another program's save that a save killed at its trade of names had
  // parked under a hidden name is kept as a file of its own by the next
  // Open, which says so.
  void openTellsOfAParkedSaveKept() {
    const QString folder = Path("parked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/slot.st0";
    WriteFile(path, SaveStateBytes(79));
    QVERIFY(!ParkSave(folder, "slot.st0", SaveStateBytes(80)).isEmpty());
    const Messages shown = AnswerMessages([&] { Open(path); });
    QCOMPARE(shown.count, 1);
    QCOMPARE(shown.text, QString("A save of this file that was stopped part-way had set aside another program's "
                                 "save of it, which is kept as \"%1\". Open it to see whether it is the state to "
                                 "keep.")
                             .arg(folder + "/slot-kept.st0"));
    QCOMPARE(ReadFile(folder + "/slot-kept.st0"), SaveStateBytes(80));
  }

  // Another user's file gets no lease, so nothing keeps an emulator from
  // saving into it while the window saves: Save asks first, once for the
  // file. No writes nothing and says nothing more; Yes saves, and the next
  // Save of that file asks no more.
  void anUnguardedSaveIsAskedAboutOnce_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void anUnguardedSaveIsAskedAboutOnce() {
    if (geteuid() != 0) QSKIP("needs root to set up another user's file");
    QFETCH(bool, yes);
    const QString path = Path(yes ? "theirs-yes.st0" : "theirs-no.st0");
    QByteArray opened = SaveStateBytes(73);
    SetByte(opened, kRam + 0x700, 3);
    WriteFile(path, opened);
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666))); // root's, anyone may write it
    // The history is root's too, where the player may keep nothing: off,
    // so only the question is counted here.
    ui_->mnuFileKeepHistory->trigger();
    Open(path);
    ui_->txtLiv->selectAll();
    QTest::keyClicks(ui_->txtLiv, "5");

    const Unprivileged player;
    const Messages asked =
        AnswerMessages([&] { ui_->mnuFileSave->trigger(); }, yes ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.text, QString("\"%1\" is on a network or shared drive, or belongs to another user, where this "
                                 "program cannot keep an emulator from saving into it at the same moment. Make "
                                 "sure no emulator saves to it meanwhile. Save anyway?")
                             .arg(QFileInfo(path).fileName()));
    QVERIFY(asked.defaultIsNo);
    if (!yes) {
      QCOMPARE(ReadFile(path), opened);
      return;
    }
    QCOMPARE(int(ByteAt(ReadFile(path), kRam + 0x700)), 5);
    ui_->txtLiv->selectAll();
    QTest::keyClicks(ui_->txtLiv, "6");
    QCOMPARE(AnswerMessages([&] { ui_->mnuFileSave->trigger(); }).count, 0);
    QCOMPARE(int(ByteAt(ReadFile(path), kRam + 0x700)), 6);
  }

  // Chooses File > History and answers its window: Restore on `row`, or
  // Escape when `row` is -1. Returns the lines it listed.
  QStringList AnswerHistory(int row) {
    QStringList lines;
    bool answered = false;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<orlen2::HistoryDialog*>(QApplication::activeModalWidget());
      if (!dialog || answered) return;
      answered = true;
      auto* list = dialog->findChild<QListWidget*>("lstVersions");
      for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
      if (row < 0) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
      }
      list->setCurrentRow(row);
      dialog->findChild<QPushButton*>("cmdRestore")->click();
    });
    timer.start();
    ui_->mnuFileHistory->trigger();
    timer.stop();
    return lines;
  }

  // A state whose values all lie in the window's ranges, `lives` lives.
  static QByteArray InRangeState(quint32 seed, int lives) {
    QByteArray state = SaveStateBytes(seed);
    for (const orlen2::MapEntry& entry : orlen2::kFieldMap)
      if (entry.kind == orlen2::EntryKind::Field) SetByte(state, kRam + entry.address, 1);
    SetByte(state, kRam + 0x700, lives);
    return state;
  }

  void TypeAndSave(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
    QCOMPARE(AnswerMessages([&] { ui_->mnuFileSave->trigger(); }).count, 0);
  }

  // Each save keeps the state it replaced: Undo Last Save goes back one save
  // at a time, to the very bytes opened, and History lists every version
  // with what differs from now, the undos' too, and brings any back.
  void undoAndHistoryBringEarlierStatesBack() {
    const QString path = Path("history.st0");
    const QByteArray opened = InRangeState(91, 3);
    WriteFile(path, opened);
    Open(path);
    TypeAndSave(ui_->txtLiv, "5");
    const QByteArray five = ReadFile(path);
    TypeAndSave(ui_->txtLiv, "6");

    QCOMPARE(AnswerMessages([&] { ui_->mnuFileUndo->trigger(); }).count, 0);
    QCOMPARE(ReadFile(path), five);
    QCOMPARE(ui_->txtLiv->text(), QString("5"));
    QCOMPARE(AnswerMessages([&] { ui_->mnuFileUndo->trigger(); }).count, 0);
    QCOMPARE(ReadFile(path), opened);
    QCOMPARE(ui_->txtLiv->text(), QString("3"));
    const Messages none = AnswerMessages([&] { ui_->mnuFileUndo->trigger(); });
    QCOMPARE(none.count, 1);
    QVERIFY2(none.text.contains("There is no earlier save of this state to take back"), qPrintable(none.text));
    QCOMPARE(ReadFile(path), opened);

    const QStringList lines = AnswerHistory(0);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].endsWith(QString::fromUtf8("by an undo: Lives 5 \u2192 3")), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QString::fromUtf8("by an undo: Lives 6 \u2192 3")), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(QString::fromUtf8("by the editor: Lives 5 \u2192 3")), qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith("by the editor: the same values as now"), qPrintable(lines[3]));
    QCOMPARE(ReadFile(path), five); // what the last undo replaced
    QCOMPARE(ui_->txtLiv->text(), QString("5"));
  }

  // An emulator's save after ours is never undone unasked: the window asks,
  // No (the default) keeps the file, Yes brings the earlier state back and
  // keeps the emulator's in the history. Escape in History changes nothing.
  void undoOverAnEmulatorsSaveIsAsked_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps the emulator's save") << false;
    QTest::newRow("Yes brings the earlier state back") << true;
  }
  void undoOverAnEmulatorsSaveIsAsked() {
    QFETCH(bool, yes);
    const QString path = Path(yes ? "emulated-yes.st0" : "emulated-no.st0");
    const QByteArray opened = InRangeState(92, 3);
    WriteFile(path, opened);
    Open(path);
    TypeAndSave(ui_->txtLiv, "5");
    QByteArray emulators = ReadFile(path);
    SetByte(emulators, kRam + 0x700, 7);
    WriteFile(path, emulators);

    const Messages asked =
        AnswerMessages([&] { ui_->mnuFileUndo->trigger(); }, yes ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(asked.count, 1);
    QVERIFY(asked.defaultIsNo);
    QVERIFY2(asked.text.startsWith(
                 QString("\"%1\" has changed since it was last saved here").arg(QFileInfo(path).fileName())),
             qPrintable(asked.text));
    QCOMPARE(ReadFile(path), yes ? opened : emulators);
    const QStringList lines = AnswerHistory(-1);
    QCOMPARE(ReadFile(path), yes ? opened : emulators);
    if (yes) QVERIFY2(lines[0].endsWith(QString::fromUtf8("by an undo: Lives 7 \u2192 3")), qPrintable(lines[0]));
  }

  // Another save (orlen2-state set) holds the file when Save is chosen and
  // writes a newer state before it lets go: Save asks once it holds the
  // file itself, and No leaves the newer state.
  void aSaveLandingWhileSaveWaitsIsAskedAbout() {
    const QString path = Path("waited.st0");
    const QByteArray opened = SaveStateBytes(61);
    WriteFile(path, opened);
    Open(path);
    ui_->txtSword->selectAll();
    QTest::keyClicks(ui_->txtSword, "2");
    QByteArray newer = opened;
    SetByte(newer, kRam + 0x700, 7);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    std::thread set([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)!::pwrite(fd, newer.constData(), size_t(newer.size()), 0);
      ::close(fd); // and with it the lock
    });
    const Messages asked = AnswerMessages([&] { ui_->mnuFileSave->trigger(); }, QMessageBox::No);
    set.join();
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.text,
             QString("\"waited.st0\" has changed on disk since it was opened. Overwrite it with the values shown?"));
    QCOMPARE(ReadFile(path), newer);
  }
#endif

  // A save killed while it rewrote the file left a copy of the old state
  // and of the bytes it was writing. Open sets the file against them and
  // says which case it is: a torn file that still reads is offered Put Back
  // (the default), Keep the File (the copy is deleted) or Cancel; a torn
  // file that does not read, only Put Back or Cancel; a file changed since
  // is never overwritten: its copy's old state may be kept apart.
  void openOffersTheCopyOfAnInterruptedSave_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("after");  // what the file holds afterwards
    QTest::addColumn<int>("livesShown"); // -1: nothing opened
    QTest::newRow("torn, put back") << "torn" << int(QMessageBox::Yes) << "old" << 3;
    QTest::newRow("torn, keep the file") << "torn" << int(QMessageBox::No) << "torn" << 7;
    QTest::newRow("torn, cancel") << "torn" << int(QMessageBox::Cancel) << "torn" << -1;
    QTest::newRow("damaged, put back") << "damaged" << int(QMessageBox::Yes) << "old" << 3;
    QTest::newRow("changed, keep apart") << "changed" << int(QMessageBox::Yes) << "changed" << 9;
    QTest::newRow("changed, cancel") << "changed" << int(QMessageBox::Cancel) << "changed" << -1;
  }
  void openOffersTheCopyOfAnInterruptedSave() {
    QFETCH(QString, file);
    QFETCH(int, answer);
    QFETCH(QString, after);
    QFETCH(int, livesShown);
    StartEditor();
    const QString path = Path("interrupted.st0");
    const QString copy = Path(".interrupted.st0.orlen2.bak");
    const QString kept = Path("interrupted-kept.st0");
    QFile::remove(kept);
    QByteArray old = SaveStateBytes(63);
    SetByte(old, kRam + 0x700, 3);
    QByteArray written = old; // what the save was writing
    SetByte(written, kRam + 0x700, 7);
    SetByte(written, kRam + 0x777, 9);
    if (file == "damaged") written.replace(0, 4, "FCSX"); // the new state's header is in: no state reads
    QByteArray torn = old;
    SetByte(torn, kRam + 0x700, 7);
    if (file == "damaged") torn.replace(0, 4, "FCSX");
    QByteArray changed = old;
    SetByte(changed, kRam + 0x700, 9);
    const QMap<QString, QByteArray> contents{{"old", old}, {"torn", torn}, {"changed", changed}};
    WriteFile(path, file == "changed" ? changed : torn);
    const orlen2::Bytes record =
        orlen2::CopyContents(orlen2::Bytes(old.begin(), old.end()), orlen2::Bytes(written.begin(), written.end()));
    WriteFile(copy, QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));

    const Messages asked = AnswerMessages([&] { Open(path); }, QMessageBox::StandardButton(answer));
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.title, frmEditor::kCaption);
    const QMap<QString, QString> opening{
        {"torn", "A save of \"interrupted.st0\" was interrupted part-way. The file holds part of the new state and "
                 "part of the old one, yet reads as a whole state."},
        {"damaged", "A save of \"interrupted.st0\" was interrupted part-way, and the file is damaged"},
        {"changed", "\"interrupted.st0\" was changed after a save of it was interrupted"}};
    QVERIFY2(asked.text.startsWith(opening[file]), qPrintable(asked.text));
    QVERIFY2(asked.text.contains(".interrupted.st0.orlen2.bak"), qPrintable(asked.text));
    QCOMPARE(asked.text.contains("keep the file as it is"), file == "torn");
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(ReadFile(path), contents[after]);
    QCOMPARE(QFileInfo::exists(copy), answer == QMessageBox::Cancel);
    QCOMPARE(QFileInfo::exists(kept), file == "changed" && answer == QMessageBox::Yes);
    if (QFileInfo::exists(kept)) QCOMPARE(ReadFile(kept), old);
    if (livesShown >= 0) {
      QCOMPARE(Box("txtLiv")->text(), QString::number(livesShown));
      // The file is the editor's now: Save writes into it.
      Box("txtLiv")->setText("5");
      QCOMPARE(AnswerMessages([&] { ui_->mnuFileSave->trigger(); }).count, 0);
      QCOMPARE(int(ByteAt(ReadFile(path), kRam + 0x700)), 5);
    } else {
      const Messages save = AnswerMessages([&] { ui_->mnuFileSave->trigger(); });
      QVERIFY2(save.text.startsWith("No save state is open"), qPrintable(save.text));
      QCOMPARE(Editor().windowTitle(), frmEditor::kCaption);
      QCOMPARE(ReadFile(path), contents[after]);
    }
    QFile::remove(copy);
  }

  // File > Connect to RetroArch loads the running game's values and names
  // the game in the title; Save writes the window's values into the game,
  // and is refused once RetroArch runs another game; Open returns to files.
  // A stand-in answers as RetroArch does (live/fake_retroarch.py).
#ifndef _WIN32
  // The Open dialog's places: RetroArch's states folder as a Flatpak and a
  // Snap, under EmuDeck and RetroDECK, and its per-core subfolders; Mesen 2's
  // as a Flatpak; where present.
  void emulatorFoldersBeyondDebiansPackages() {
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
      qputenv("HOME", home);
      config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
      data.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", data);
    });
    QTemporaryDir fakeHome;
    qputenv("HOME", QFile::encodeName(fakeHome.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    const QStringList expected{".config/retroarch/states/Nestopia",
                               ".var/app/org.libretro.RetroArch/config/retroarch/states",
                               ".var/app/org.libretro.RetroArch/config/retroarch/states/FCEUmm",
                               "snap/retroarch/current/.config/retroarch/states",
                               "Emulation/saves/retroarch/states",
                               "retrodeck/states",
                               ".var/app/ca.mesen.Mesen2/.config/Mesen2/SaveStates"};
    for (const QString& folder : expected) QVERIFY(QDir(fakeHome.path()).mkpath(folder));
    QStringList found;
    for (const QUrl& url : orlen2::EmulatorFolders())
      found.append(QDir(fakeHome.path()).relativeFilePath(url.toLocalFile()));
    for (const QString& folder : expected) QVERIFY2(found.contains(folder), qPrintable(found.join(", ")));
  }
#endif

  // The font size remembered on another display (or by an older version,
  // which named no display) is not kept: the largest that fits is found again.
  void aFontSizeRememberedElsewhereGrowsBack() {
    orlen2::ProgramSettings()->remove("window/font");
    StartEditor();
    const int fitting = Editor().font().pixelSize();
    const QString family = QFontInfo(Editor().font()).family();
    QVERIFY(fitting > 7);
    for (const QString& remembered : {family + "/7", family + "/7/another display"}) {
      orlen2::ProgramSettings()->setValue("window/font", remembered);
      StartEditor();
      QCOMPARE(Editor().font().pixelSize(), fitting);
    }
  }

  // The copy of a file deleted since its save was interrupted: nothing to
  // put it back into, so no question; Open says the file is not found.
  void openOfAFileGoneOffersNoCopy() {
    StartEditor();
    const QString path = Path("gone.st0");
    const QString copy = Path(".gone.st0.orlen2.bak");
    QFile::remove(path);
    WriteFile(copy, SaveStateBytes(5));
    const Messages shown = AnswerMessages([&] { Open(path); }, QMessageBox::Yes);
    QCOMPARE(shown.count, 1);
    QVERIFY2(shown.text.contains("File not found"), qPrintable(shown.text));
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY(!QFileInfo::exists(path));
    QFile::remove(copy);
  }

  // A remembered address that is none is not taken for the default
  // without a word.
  void aGarbledRememberedAddressIsNamed() {
    StartEditor();
    orlen2::ProgramSettings()->setValue("retroarch/address", "not an address");
    orlen2::LiveAddress address{"0.0.0.0", 1};
    const Messages shown = AnswerMessages([&] { address = frmEditor::RetroArchAddress(); });
    orlen2::ProgramSettings()->remove("retroarch/address");
    QCOMPARE(shown.count, 1);
    QVERIFY2(shown.text.startsWith("The remembered RetroArch address \"not an address\" is no address, so the "
                                   "default, 127.0.0.1:55355, is used"),
             qPrintable(shown.text));
    QCOMPARE(QString::fromStdString(address.Text()), QString("127.0.0.1:55355"));
  }

  void connectLoadsAndSavesTheRunningGame() {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) QSKIP("no python3 for the stand-in of RetroArch");
    QProcess fake;
    fake.start(python, {ORLEN2_FAKE_RETROARCH, "nes"});
    QVERIFY(fake.waitForStarted());
    const auto stop = qScopeGuard([&fake] {
      fake.kill();
      fake.waitForFinished();
    });
    QVERIFY(fake.waitForReadyRead(10000));
    const orlen2::LiveAddress address{"127.0.0.1", quint16(fake.readLine().trimmed().toUInt())};
    orlen2::ProgramSettings()->setValue("retroarch/address", QString::fromStdString(address.Text()));
    StartEditor();
    frmEditor& w = Editor();

    QCOMPARE(AnswerMessages([&] { QTest::keyClick(ui_->txtLife, Qt::Key_R, Qt::ControlModifier); }).count, 0);
    // The game first in the title, as a document: a narrow title bar still shows it.
    QCOMPARE(w.windowTitle(), "Orlen 2, fake (RetroArch, live) - " + frmEditor::kCaption);
    QCOMPARE(ui_->txtLiv->text(), QString("90")); // the stand-in's RAM: $0700 + i holds i XOR $5A
    QCOMPARE(ui_->txtLife->text(), QString("46"));
    QVERIFY(w.CurrentFile().isEmpty());

    ui_->txtLiv->setText("7");
    ui_->cmdItems->click();
    QCOMPARE(AnswerMessages([&] { ui_->mnuFileSave->trigger(); }).count, 0);
    orlen2::RetroArchLink link(address);
    const orlen2::Bytes ram = link.ReadRam(0x0700, 0x97);
    QCOMPARE(int(ram[0]), 7);
    QCOMPARE(int(ram[0x74]), 46);          // the window's other values, as any save
    QCOMPARE(int(ram[0x85]), 1);           // all items
    QCOMPARE(int(ram[0x7B]), 0x7B ^ 0x5A); // spells stay OFF: untouched

    // RetroArch now runs another game: nothing is written into it.
    QProcess::execute(python, {"-c", QString("import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
                                             ".sendto(b'FAKE_MODE another', ('127.0.0.1', %1))")
                                         .arg(address.port)});
    ui_->txtLiv->setText("3");
    const Messages refused = AnswerMessages([&] { ui_->mnuFileSave->trigger(); });
    QCOMPARE(refused.count, 1);
    QVERIFY2(refused.text.contains("RetroArch now runs \"Another Game\", not the game whose values were loaded; "
                                   "nothing was written"),
             qPrintable(refused.text));
    QCOMPARE(int(link.ReadRam(0x0700, 1)[0]), 7);

    // Open returns to files.
    const QString path = Path("after-live.st0");
    WriteFile(path, SaveStateBytes(64));
    Open(path);
    QCOMPARE(w.windowTitle(), "after-live.st0 (Nesticle) - " + frmEditor::kCaption);
    QCOMPARE(w.CurrentFile(), path);
    QVERIFY(!w.LiveGame());
  }

  // Nothing answers at the remembered address: a message, and the window
  // keeps its values and its file.
  void connectWithoutRetroArchChangesNothing() {
    StartEditor();
    frmEditor& w = Editor();
    const QString path = Path("before-live.st0");
    WriteFile(path, SaveStateBytes(65));
    Open(path);
    const QString lives = ui_->txtLiv->text();
    orlen2::ProgramSettings()->setValue("retroarch/address", "127.0.0.1:1");
    const Messages shown = AnswerMessages([&] { ui_->mnuFileConnect->trigger(); });
    QCOMPARE(shown.count, 1);
    QCOMPARE(shown.text, QString("Could not read from \"RetroArch at 127.0.0.1:1\": ") +
                             QString::fromUtf8(orlen2::kRetroArchSilent));
    QCOMPARE(ui_->txtLiv->text(), lives);
    QCOMPARE(w.CurrentFile(), path);
    QCOMPARE(w.windowTitle(), "before-live.st0 (Nesticle) - " + frmEditor::kCaption);
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // A failed Open leaves Save writing into the file of the last good one,
  // and the title naming it.
  void failedOpenKeepsTheCurrentFile() {
    const QString good = Path("good.st1");
    const QString bad = Path("bad.st2");
    const QByteArray goodBytes = SaveStateBytes(62);
    WriteFile(good, goodBytes);
    WriteFile(bad, SaveStateBytes(63, 5000));
    Open(good);
    frmEditor& w = Editor();
    ui_->txtMagicCont->selectAll();
    QTest::keyClicks(ui_->txtMagicCont, "5");
    QCOMPARE(w.windowTitle(), "good.st1 (Nesticle) - " + frmEditor::kCaption);
    QCOMPARE(AnswerMessages([&] { Open(bad); }).count, 1);
    QCOMPARE(w.CurrentFile(), good);
    QCOMPARE(w.windowTitle(), "good.st1 (Nesticle) - " + frmEditor::kCaption);
    QCOMPARE(ui_->txtMagicCont->text(), QString("5"));
    // Even once the failed file becomes a full state, Save leaves it alone.
    const QByteArray badBytes = SaveStateBytes(64);
    WriteFile(bad, badBytes);
    QCOMPARE(AnswerMessages([&] { ui_->mnuFileSave->trigger(); }).count, 0);
    QCOMPARE(ReadFile(bad), badBytes);
    QCOMPARE(int(ByteAt(ReadFile(good), kRam + 0x784)), 5);
    // The next dialog opens in the good file's folder.
    Open(QString());
    QCOMPARE(dialogRequest_.directory, QFileInfo(good).absolutePath());
  }

  // With the portable marker beside the program (the ZIP holds it), what
  // the editor remembers goes into "Orlen 2 Editor.ini" there, and not into
  // the user's settings (on Windows the registry).
  void portableCopyKeepsItsSettingsBesideIt() {
    const QDir program(QCoreApplication::applicationDirPath());
    const QString marker = program.filePath(orlen2::kPortableMarker);
    const QString ini = program.filePath("Orlen 2 Editor.ini");
    QVERIFY(!QFile::exists(marker));
    const auto cleanUp = qScopeGuard([&] {
      QFile::remove(marker);
      QFile::remove(ini);
    });
    WriteFile(marker, "portable");
    StartEditor();
    const QString state = Path("portable.st0");
    WriteFile(state, SaveStateBytes(41));
    Open(state);
    QCOMPARE(Editor().CurrentFile(), state);
    QSettings beside(ini, QSettings::IniFormat);
    QCOMPARE(beside.value("open/folder").toString(), Folder());
    QVERIFY(beside.contains("window/font"));
    QVERIFY(QFile::remove(marker));
    QVERIFY(!orlen2::ProgramSettings()->contains("open/folder"));
  }

  // The dialog opens where the last state was chosen, with the filter
  // picked then, also in the next run of the program; Cancel forgets
  // nothing, and a folder since removed is not offered.
  void dialogRemembersItsFolderAndFilter() {
    QVERIFY(QDir().mkpath(Path("remembered")));
    // A Nesticle state, under the name it needs; the filter picked is FCEUX's.
    const QString state = Path("remembered/slot.st0");
    WriteFile(state, SaveStateBytes(40));
    const QString fceux = ui_->OSdlg->Filter().split(";;").value(2);
    QVERIFY2(fceux.startsWith("FCEUX Save States (*.fc0 "), qPrintable(fceux));
    chosenFilter_ = fceux;
    Open(state);
    QCOMPARE(Editor().CurrentFile(), state);
    editor_.reset();
    StartEditor();   // as a new run of the program
    Open(QString()); // Cancel
    QCOMPARE(dialogRequest_.directory, Path("remembered"));
    QCOMPARE(dialogRequest_.selectedFilter, fceux);
    QVERIFY(QDir(Path("remembered")).removeRecursively());
    Open(QString());
    QVERIFY(dialogRequest_.directory != Path("remembered"));
  }

  // A file named on the command line, or dropped on the window, opens as
  // with File > Open; more than one opens none and says why.
  void openFromOutside_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("opened"); // empty: none
    QTest::addColumn<QString>("message");
    for (const QString how : {"command line", "drop"}) {
      QTest::addRow("%s, one good file", qPrintable(how)) << how << QStringList{"full.st0"} << "full.st0"
                                                          << "";
      QTest::addRow("%s, one short file", qPrintable(how)) << how << QStringList{"short.st0"} << ""
                                                           << "too short to be an Orlen 2 save state";
      QTest::addRow("%s, two files", qPrintable(how)) << how << QStringList{"full.st0", "full2.st0"} << ""
                                                      << "Open one save state at a time: 2 files were given";
#ifndef Q_OS_WIN // Windows' names are UTF-16: no name there is such bytes
      // Bytes that are not UTF-8, as a Linux file name may hold.
      QTest::addRow("%s, a name that is not UTF-8", qPrintable(how)) << how << QStringList{"not-utf-8"} << "not-utf-8"
                                                                     << "";
#endif
    }
  }
  void openFromOutside() {
    QFETCH(QString, how);
    QFETCH(QStringList, files);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    QByteArray full = SaveStateBytes(65);
    SetByte(full, kRam + 0x774, 123);
    WriteFile(Path("full.st0"), full);
    WriteFile(Path("full2.st0"), full);
    WriteFile(Path("short.st0"), SaveStateBytes(66, 9000));
    // A name's bytes, given as the system gives them.
    const auto bytesOf = [](const QString& name) {
      return name == "not-utf-8" ? QByteArray("bad\xff\xfe name.st0") : name.toUtf8();
    };
    const QByteArray folder = QFile::encodeName(Folder()) + '/';
    if (files.contains("not-utf-8")) {
      std::FILE* f = std::fopen((folder + bytesOf("not-utf-8")).constData(), "wb");
      QVERIFY(f && std::fwrite(full.constData(), 1, size_t(full.size()), f) == size_t(full.size()));
      std::fclose(f);
    }
    QByteArrayList arguments{"orlen2-editor"};
    for (const QString& file : files) arguments.append(folder + bytesOf(file));
    frmEditor& w = Editor();
    const Messages shown = AnswerMessages([&] {
      if (how == "command line") {
        // As main() finds them: the parser's text, then the bytes given.
        QStringList parsed;
        std::vector<const char*> argv;
        for (const QByteArray& argument : arguments) argv.push_back(argument.constData());
        for (qsizetype i = 1; i < arguments.size(); ++i) parsed.append(QString::fromLocal8Bit(arguments[i]));
        w.OpenFiles(orlen2::NamesFromArguments(parsed, int(argv.size()), argv.data()));
        return;
      }
      QList<QUrl> urls;
      for (qsizetype i = 1; i < arguments.size(); ++i) {
        // file:///home/... here, file:///C:/... on Windows
        const QByteArray path = arguments[i].startsWith('/') ? arguments[i] : '/' + arguments[i];
        urls.append(QUrl::fromEncoded("file://" + path.toPercentEncoding("/:")));
      }
      QMimeData data;
      data.setUrls(urls);
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&w, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&w, &drop);
      QCoreApplication::processEvents(); // the file opens once the drop has returned
    });
    QCOMPARE(shown.count, message.isEmpty() ? 0 : 1);
    QVERIFY2(shown.text.contains(message), qPrintable(shown.text));
    QCOMPARE(orlen2::BytesOfName(w.CurrentFile()), opened.isEmpty() ? QByteArray() : folder + bytesOf(opened));
    QCOMPARE(ui_->txtLife->text(), opened.isEmpty() ? QString() : QString("123"));
  }

  void dropTakesFilesOnly() {
    QMimeData data;
    data.setUrls({QUrl("https://example.org/state.st0")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&Editor(), &enter);
    QVERIFY(!enter.isAccepted());
  }

  // The dialog's side bar offers each emulator's states folder that exists.
  void dialogOffersTheEmulatorsFolders() {
    QTemporaryDir home;
#ifdef Q_OS_WIN
    // Beside the program, wherever the player unzipped it; a folder named
    // like an emulator without its states folder is not offered.
    // Nintendulator keeps its states in the user's application data.
    const QStringList made{
        "Downloads/fceux-2.6.6-win64/fcs",      "RetroArch-Win64/states", "mednafen/mcs", "Desktop/VirtuaNES097/state",
        "AppData/Roaming/Nintendulator/States", "Desktop/nestopia-old"};
    const QStringList offered = made.mid(0, 5);
    const std::map<QByteArray, QString> environment{{"USERPROFILE", QDir::toNativeSeparators(home.path())},
                                                    { "APPDATA",
                                                      QDir::toNativeSeparators(home.filePath("AppData/Roaming")) }};
#else
    const QStringList made{".fceux/fcs", "config/retroarch/states", ".mednafen/mcs"};
    const QStringList offered = made;
    const std::map<QByteArray, QString> environment{{"HOME", home.path()},
                                                    {"XDG_CONFIG_HOME", home.filePath("config")}};
#endif
    for (const QString& folder : made) QVERIFY(QDir().mkpath(home.filePath(folder)));
    std::map<QByteArray, QByteArray> old;
    for (const auto& [name, value] : environment) {
      old[name] = qgetenv(name.constData());
      qputenv(name.constData(), value.toUtf8());
    }
    const auto restore = qScopeGuard([&] {
      for (const auto& [name, value] : old) qputenv(name.constData(), value);
    });
    Open(QString()); // Cancel
    QList<QUrl> expected;
    for (const QString& folder : offered) expected.append(QUrl::fromLocalFile(home.filePath(folder)));
    QCOMPARE(dialogRequest_.sidebar, expected);
    QCOMPARE(dialogRequest_.directory, home.filePath(offered.first()));
  }

  void failedOpenShowsAMessageAndKeepsTheFields() {
    const QString path = Path("short.st4");
    WriteFile(path, SaveStateBytes(5, 5000));
    QTest::keyClicks(ui_->txtLife, "9");
    const Messages shown = AnswerMessages([&] { Open(path); });
    QCOMPARE(shown.count, 1);
    QVERIFY2(shown.text.contains("too short"), qPrintable(shown.text));
    QCOMPARE(ui_->txtLife->text(), QString("9"));
    QCOMPARE(ReadFile(path).size(), 5000);
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  void aboutIsModalOwnedAndStartsAtTheTop() {
    frmEditor& w = Editor();
    QVERIFY(!w.AboutWindow());
    w.move(200, 200); // room all round, so centring is not cut short by the screen's edge
    bool checked = false;
    int scrolledTo = -1;
    const auto look = [&](bool scrollDown) {
      QTimer::singleShot(0, [&, scrollDown] {
        frmAbout* about = w.AboutWindow();
        QVERIFY(about);
        // Close the window however the checks end, or the test would wait for ever.
        const auto close = qScopeGuard([about] { about->reject(); });
        QCOMPARE(QApplication::activeModalWidget(), about);
        QCOMPARE(about->parentWidget(), &w);
        QVERIFY(about->isModal());
        QCOMPARE(about->windowTitle(), QString("About Orlen 2 [nes] Save State Editor v1.0"));
        QCOMPARE(about->size(), QSize(375, 168));
        // Centred on the editor window. (Wine on an X server without a
        // window manager puts the dialog 10 px left and 17 px above where
        // Qt centres it, so there only real Windows can tell.)
        if (!testing::RunningUnderWine()) QCOMPARE(about->frameGeometry().center(), w.frameGeometry().center());
        QCOMPARE(about->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(about->lblAbout[0]->text(), QString("About: Orlen 2 (nes) S.S.E"));
        QCOMPARE(about->lblAbout[0]->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(about->lblAbout[0]->pos(), QPoint(8, 8));
        QVERIFY(about->lblAbout[0]->geometry().right() < about->imgAbout->x());
        QCOMPARE(about->imgAbout->geometry(), QRect(336, 8, 33, 49));
        QVERIFY(about->imgAbout->hasScaledContents());
        QCOMPARE(about->txtAbout->geometry(), QRect(8, 64, 361, 97));
        QVERIFY(about->txtAbout->isReadOnly());
        QCOMPARE(about->txtAbout->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Haettenschweiler first; a stand-in only where it is missing.
        const QFont title = about->lblAbout[0]->font();
        QCOMPARE(title.families().value(0), QString("Haettenschweiler"));
        if (QFontInfo(title).family() == "Haettenschweiler") QCOMPARE(title.pointSizeF(), 26.25);
        QCOMPARE(about->txtAbout->palette().color(QPalette::Text), QColor(Qt::white));
        QCOMPARE(about->txtAbout->palette().color(QPalette::Base), QColor(Qt::black));
        const QString note = about->txtAbout->toPlainText();
        QVERIFY(note.startsWith(QString::fromUtf8("The bottom of the list, that\u00B4s right!")));
        QVERIFY(note.contains("I will continue coding editors as long as I have enough time. I hope you like this!\n"));
        QVERIFY(!about->windowIcon().isNull());
        scrolledTo = about->txtAbout->verticalScrollBar()->value();
        // Typing into the note changes nothing.
        QTest::keyClicks(about->txtAbout, "xyz");
        QCOMPARE(about->txtAbout->toPlainText(), note);
        if (scrollDown) about->txtAbout->verticalScrollBar()->setValue(about->txtAbout->verticalScrollBar()->maximum());
        checked = true;
      });
      ui_->mnuFileAbout->trigger(); // returns when the window has closed
    };
    look(true);
    QVERIFY(checked);
    QCOMPARE(scrolledTo, 0);
    frmAbout* first = w.AboutWindow();
    QVERIFY(first->txtAbout->verticalScrollBar()->maximum() > 0); // the note does not fit at once
    checked = false;
    look(false);
    QVERIFY(checked);
    QCOMPARE(scrolledTo, 0); // at the top again on the second showing
    QCOMPARE(w.AboutWindow(), first);
  }

  void exitClosesTheWindow() {
    QVERIFY(Editor().isVisible());
    ui_->mnuFileExit->trigger();
    QVERIFY(!Editor().isVisible());
  }
};

QTEST_MAIN(TestEditor)
#include "test_editor.moc"
