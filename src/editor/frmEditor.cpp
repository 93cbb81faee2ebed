#include "editor/frmEditor.h"

#include "editor/emulator_folders.h"
#include "editor/file_names.h"
#include "editor/history_dialog.h"
#include "formats/extensions.h"
#include "platform/conversions.h"
#include "widgets/failure_box.h"
#include "widgets/fixed_window.h"
#include "about/frmAbout.h"
#include "widgets/gauge.h"
#include "widgets/open_dialog.h"
#include "widgets/settings.h"
#include "orlen2_version.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "orlen2-editor-16.xpm"
#include "orlen2-editor.xpm"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSet>
#include <QScreen>
#include <QSettings>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QValidator>

using orlen2::NumericField;

const QString frmEditor::kCaption = QStringLiteral("Orlen 2 Save State Editor v" ORLEN2_CAPTION_VERSION);
// 22 characters each: the state word stands in the same column.
const QString frmEditor::kSpellsOff = QStringLiteral("Have all Spells    OFF");
const QString frmEditor::kSpellsOn = QStringLiteral("Have all Spells    ON ");
const QString frmEditor::kItemsOff = QStringLiteral("Have all Items     OFF");
const QString frmEditor::kItemsOn = QStringLiteral("Have all Items     ON ");

namespace {

constexpr int kClientWidth = 255;
constexpr int kClientHeight = 185;

// Each field's caption, box and gauge (Life and Magic have one), in pixels
// of the client area. The caption at `index` is the label "lblEditor_<index>";
// the box takes its name from the field map.
struct FieldPlace {
  NumericField field;
  QRect caption;
  QRect box;
  const char* gaugeName; // null: no gauge
  QRect gauge;
};
const std::array<FieldPlace, orlen2::kNumericFieldCount> kFieldPlaces{{
    {NumericField::Lives, {8, 8, 28, 13}, {48, 8, 25, 19}, nullptr, {}},
    {NumericField::Life, {8, 56, 20, 13}, {160, 56, 33, 19}, "Life", {48, 56, 97, 17}},
    {NumericField::Magic, {8, 80, 32, 13}, {160, 80, 33, 19}, "Magic", {48, 80, 97, 17}},
    {NumericField::Sword, {8, 112, 62, 13}, {80, 112, 33, 19}, nullptr, {}},
    {NumericField::LifeLevel, {8, 136, 49, 13}, {80, 136, 33, 19}, nullptr, {}},
    {NumericField::MagicLevel, {8, 160, 61, 13}, {80, 160, 33, 19}, nullptr, {}},
    {NumericField::MagicContainers, {96, 8, 107, 13}, {208, 8, 25, 19}, nullptr, {}},
    {NumericField::LifePotions, {96, 32, 80, 13}, {208, 32, 25, 19}, nullptr, {}},
}};
const QRect kThrustGeometry{8, 32, 57, 13};
const QRect kSpellsGeometry{136, 112, 113, 25};
const QRect kItemsGeometry{136, 152, 113, 25};
constexpr int kIndicatorSize = 11; // the Thrust check box's square

// A name or caption of the field map.
QString Text(std::string_view latin1) { return QString::fromLatin1(latin1.data(), qsizetype(latin1.size())); }

// Paths go to the file layer, and so into its messages, as the system
// spells them.
std::string NativePath(const QString& path) {
#ifdef _WIN32
  return QDir::toNativeSeparators(path).toStdString(); // the file layer takes UTF-8 there
#else
  return orlen2::BytesOfName(path).toStdString(); // the bytes the name came with
#endif
}

// The Open dialog's filters, from the table of the emulators' names for
// their states: every kind of state first, so that a player's states show
// whichever emulator's folder the dialog opens in, by their exact names (an
// STL model, "bracket.stl", is no Nesticle state); then each emulator's
// own. The formats are told apart by content, so "All Files" opens a state
// of any name.
QString StateFilter() {
  QStringList all;
  QStringList filters;
  for (const orlen2::FormatDescriptor* names : orlen2::StateNameTable()) {
    for (const std::string& extension : names->extensions)
      if (const QString pattern = QLatin1Char('*') + Text(extension); !all.contains(pattern)) all.append(pattern);
    filters.append(QStringLiteral("%1 (%2)").arg(Text(names->filterName), Text(orlen2::FilterPatterns(*names))));
  }
  filters.prepend(QStringLiteral("All save states (%1)").arg(all.join(QLatin1Char(' '))));
  filters.append(QStringLiteral("All Files (*)"));
  return filters.join(QStringLiteral(";;"));
}

// The title while a document is open, the document first as on the
// desktop: "slot.fc0 (FCEUX, compressed) - Orlen 2 Save State Editor v1.0",
// or for a running game "Orlen 2 (RetroArch, live) - ...".
QString DocumentTitle(const QString& document, const orlen2::StateKind& kind) {
  return QStringLiteral("%1 (%2) - %3").arg(document, QString::fromStdString(kind.Form()), frmEditor::kCaption);
}

// The style of the Thrust box, which is only one text line high: its tick
// box shrinks to fit. (A style sheet would do the same at a noticeable cost
// in start-up time and memory.)
class OneLineCheckBoxStyle : public QProxyStyle {
public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return kIndicatorSize;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

} // namespace

// Keeps what the user types or pastes within a box's length limit, as a
// length-limited edit box of the desktop does: the characters kept from the
// old text count against the limit, a key that would pass it is refused, a
// paste keeps only what fits (and nothing from its first line break on), and
// taking characters away is always allowed. Only the program may make the
// text longer than the limit: a loaded value is shown whole before the change
// handling caps it, and no edit, undo included, brings such a text back.
//
// A refusal answers with the old text rather than Invalid: the line edit
// stops checking edits after an undo that its validator calls Invalid.
class FieldLengthLimit : public QValidator {
public:
  FieldLengthLimit(int limit, QLineEdit* box) : QValidator(box), limit_(limit), box_(box) {
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
      shown_ = text;
      if (text.size() > limit_) overLong_.insert(text);
    });
  }

  // Sets the box's text whole, past the limit if need be.
  void SetTextWhole(const QString& text) {
    overLong_.clear();
    settingText_ = true;
    const auto done = qScopeGuard([this] { settingText_ = false; });
    box_->setText(text);
  }

  State validate(QString& input, int& pos) const override {
    if (settingText_) return Acceptable;
    // The caret stands just after what was inserted: what follows it is the
    // old text's unchanged end, and the old text's start runs up to it.
    qsizetype suffix = qMin(input.size() - pos, shown_.size());
    while (suffix > 0 && !input.endsWith(QStringView(shown_).right(suffix))) --suffix;
    qsizetype prefix = 0;
    while (prefix < pos && prefix < shown_.size() - suffix && input[prefix] == shown_[prefix]) ++prefix;
    QString inserted = input.mid(prefix, input.size() - prefix - suffix);
    if (inserted.isEmpty()) return Acceptable; // only characters taken away
    for (qsizetype i = 0; i < inserted.size(); ++i)
      if (inserted[i] == u'\r' || inserted[i] == u'\n') inserted.truncate(i);
    inserted.truncate(qMax<qsizetype>(0, limit_ - prefix - suffix));
    if (inserted.isEmpty() || overLong_.contains(input)) {
      input = shown_; // refused: the text stays as it was
      pos = int(prefix);
      return Acceptable;
    }
    input = input.left(prefix) + inserted + input.right(suffix);
    pos = int(prefix + inserted.size());
    return Acceptable;
  }

private:
  int limit_;
  QLineEdit* box_;
  QString shown_;
  QSet<QString> overLong_; // texts past the limit the box showed since the program set one
  bool settingText_ = false;
};

frmEditor::frmEditor(QWidget* parent) : QMainWindow(parent, orlen2::FixedWindowFlags(Qt::Window)) {
  setObjectName(QStringLiteral("frmEditor"));
  setWindowTitle(kCaption);
  setWindowIcon(orlen2::WindowIcon(orlen2_editor_xpm, orlen2_editor_16_xpm));
  // The window's font, set before the controls are made, and made the
  // program's as the window resolves it: a line edit lays out its text in
  // the application's font as it is made, and then in its own, so any other
  // font would be one more loaded at the start, its dearest step.
  setFont(FittedFont());
  QApplication::setFont(font());
  CreateControls();
  CreateMenus();
  // The client area below the menu bar is fixed; the user cannot resize.
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  setAcceptDrops(true); // a state dropped on the window opens
  Box(NumericField::Lives)->setFocus();
}

frmEditor::~frmEditor() = default;

void frmEditor::CreateControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  // Captions and object names come from the field map. Each caption names
  // the box (and gauge) to its right, for screen readers.
  for (std::size_t index = 0; index < kFieldPlaces.size(); ++index) {
    const FieldPlace& place = kFieldPlaces[index];
    const std::size_t field = std::size_t(place.field);
    const orlen2::MapEntry& entry = orlen2::EntryOf(place.field);
    auto* caption = new QLabel(Text(entry.label), client);
    caption->setObjectName(QStringLiteral("lblEditor_%1").arg(index));
    caption->setGeometry(place.caption);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QString name = caption->text();
    name.chop(1); // the colon
    if (place.gaugeName) {
      gauges_[field] = new orlen2::Gauge(client);
      gauges_[field]->setObjectName(QString::fromLatin1(place.gaugeName));
      gauges_[field]->setGeometry(place.gauge);
      gauges_[field]->setAccessibleName(name);
    }
    boxes_[field] = new QLineEdit(client);
    boxes_[field]->setObjectName(Text(entry.name));
    boxes_[field]->setGeometry(place.box);
    boxes_[field]->setAccessibleName(name);
    limits_[field] = new FieldLengthLimit(entry.lengthLimit, boxes_[field]);
    boxes_[field]->setValidator(limits_[field]);
    caption->setBuddy(boxes_[field]);
  }

  thrust_ = new QCheckBox(Text(orlen2::ThrustEntry().label), client);
  thrust_->setObjectName(QStringLiteral("chkT"));
  thrust_->setGeometry(kThrustGeometry);
  auto* checkStyle = new OneLineCheckBoxStyle;
  checkStyle->setParent(thrust_);
  thrust_->setStyle(checkStyle);
  spells_ = new QPushButton(kSpellsOff, client);
  spells_->setObjectName(QStringLiteral("cmdSpells"));
  spells_->setGeometry(kSpellsGeometry);
  items_ = new QPushButton(kItemsOff, client);
  items_->setObjectName(QStringLiteral("cmdItems"));
  items_->setGeometry(kItemsGeometry);

  // Screen readers walk the controls in the order of the client's children:
  // make it the order the window reads in, row by row from the top, each
  // row from the left.
  QList<QWidget*> controls = client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  std::stable_sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) {
    return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
  });
  for (QWidget* control : controls) control->raise();

  openDialog_ = new orlen2::OpenDialog(StateFilter(), orlen2::EmulatorFolders, this);
  openDialog_->setObjectName(QStringLiteral("OSdlg"));

  // Keyboard order; labels and gauges take no focus.
  const std::array<QWidget*, 11> tabOrder{Box(NumericField::Lives),
                                          Box(NumericField::Life),
                                          Box(NumericField::Magic),
                                          Box(NumericField::Sword),
                                          Box(NumericField::LifeLevel),
                                          Box(NumericField::MagicLevel),
                                          spells_,
                                          items_,
                                          Box(NumericField::MagicContainers),
                                          Box(NumericField::LifePotions),
                                          thrust_};
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

  // Every change of a capped box, typed or loaded, runs its handling.
  for (const orlen2::MapEntry& entry : orlen2::kFieldMap) {
    if (entry.kind != orlen2::EntryKind::Field || entry.maximum < 0) continue;
    const NumericField field = entry.field;
    connect(Box(field), &QLineEdit::textChanged, this, [this, field] { OnFieldChanged(field); });
  }
  const auto toggle = [](QPushButton* button, const QString& off, const QString& on) {
    // Anything but the exact OFF text becomes OFF. The caption is the state;
    // the check mark follows it, for screen readers (and the pressed look).
    button->setText(button->text() == off ? on : off);
    button->setChecked(orlen2::ReadsOn(button->text().toStdString()));
  };
  // A screen reader hears "Have all Spells, checked" rather than the padded caption.
  for (QPushButton* button : {spells_, items_}) {
    button->setCheckable(true);
    button->setAccessibleName(button->text().left(button->text().indexOf(QStringLiteral("  "))));
  }
  connect(spells_, &QPushButton::clicked, this, [=] { toggle(spells_, kSpellsOff, kSpellsOn); });
  connect(items_, &QPushButton::clicked, this, [=] { toggle(items_, kItemsOff, kItemsOn); });
}

void frmEditor::CreateMenus() {
  const auto action = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  QAction* openAction = action(file, "mnuFileOpen", "&Open");
  openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* saveAction = action(file, "mnuFileSave", "&Save");
  saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* connectAction = action(file, "mnuFileConnect", "Connect to &RetroArch"); // RetroArch's running game
  connectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // Ctrl+Z stays the boxes' own undo.
  QAction* historyAction = action(file, "mnuFileHistory", "&History...");
  historyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  QAction* undoAction = action(file, "mnuFileUndo", "&Undo Last Save");
  undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  QAction* keepAction = action(file, "mnuFileKeepHistory", "&Keep Earlier Versions");
  keepAction->setCheckable(true);
  keepAction->setChecked(orlen2::ProgramSettings()->value(QStringLiteral("history/keep"), true).toBool());
  KeepHistory(keepAction->isChecked());
  file->addSeparator()->setObjectName(QStringLiteral("mnuFileSep"));
  QAction* exitAction = action(file, "mnuFileExit", "&Exit");

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  action(help, "mnuFileHelp", "&Help"); // does nothing
  help->addSeparator()->setObjectName(QStringLiteral("mnuHelpSep"));
  QAction* aboutAction = action(help, "mnuFileAbout", "&About");

  // The shortcuts work wherever the focus is in the window.
  for (QAction* a : {openAction, saveAction, connectAction, historyAction, undoAction})
    a->setShortcutContext(Qt::WindowShortcut);
  connect(historyAction, &QAction::triggered, this, &frmEditor::HistoryCommand);
  connect(undoAction, &QAction::triggered, this, &frmEditor::UndoCommand);
  connect(keepAction, &QAction::toggled, this, [this](bool keep) {
    orlen2::ProgramSettings()->setValue(QStringLiteral("history/keep"), keep);
    KeepHistory(keep);
  });
  connect(openAction, &QAction::triggered, this, &frmEditor::OpenCommand);
  connect(connectAction, &QAction::triggered, this, [this] { ConnectToRetroArch(RetroArchAddress()); });
  connect(saveAction, &QAction::triggered, this, &frmEditor::SaveCommand);
  connect(exitAction, &QAction::triggered, this, [this] {
    close();
    QCoreApplication::quit();
  });
  connect(aboutAction, &QAction::triggered, this, &frmEditor::AboutCommand);
}

QFont frmEditor::FittedFont() {
  // Linux fonts run wider than the small dialog font these pixel sizes were
  // laid out for. Take a compact sans-serif and the largest size at which
  // every caption fits its control.
  // The application's font with these changes is what the window's font
  // resolves to: what is measured is the font loaded, and loaded once.
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  const QStyle* style = QApplication::style();
  const auto fits = [style](const QFont& candidate) {
    const QFontMetrics metrics(candidate);
    for (const FieldPlace& place : kFieldPlaces) {
      const QString text = Text(orlen2::EntryOf(place.field).label);
      if (metrics.horizontalAdvance(text) > place.caption.width() || metrics.height() > place.caption.height() + 1)
        return false;
    }
    const int checkExtra = kIndicatorSize + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    if (metrics.horizontalAdvance(Text(orlen2::ThrustEntry().label)) + checkExtra > kThrustGeometry.width())
      return false;
    const int buttonExtra = 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
    const std::pair<const QString&, const QRect&> buttons[] = {{kSpellsOff, kSpellsGeometry},
                                                               {kSpellsOn, kSpellsGeometry},
                                                               {kItemsOff, kItemsGeometry},
                                                               {kItemsOn, kItemsGeometry}};
    for (const auto& [caption, geometry] : buttons)
      if (metrics.horizontalAdvance(caption) + buttonExtra > geometry.width()) return false;
    return true;
  };
  // Each size tried loads the font anew, the start's dearest step: the size
  // found last time for this font on this display is tried first, and kept
  // when it fits. On another display (another resolution or scale) a
  // larger size may fit again: all are tried.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QString display = screen ? QString::number(screen->logicalDotsPerInch()) + QLatin1Char('x') +
                                       QString::number(screen->devicePixelRatio())
                                 : QString();
  const std::unique_ptr<QSettings> memory = orlen2::ProgramSettings();
  const QStringList remembered = memory->value(QStringLiteral("window/font")).toString().split(QLatin1Char('/'));
  if (remembered.size() == 3 && remembered[2] == display && remembered[1].toInt() >= 7 && remembered[1].toInt() <= 11) {
    font.setPixelSize(remembered[1].toInt());
    if (QFontInfo(font).family() == remembered[0] && fits(font)) return font;
  }
  int pixels = 11;
  for (font.setPixelSize(pixels); pixels > 7 && !fits(font); font.setPixelSize(--pixels)) {
  }
  memory->setValue(QStringLiteral("window/font"),
                   QFontInfo(font).family() + QLatin1Char('/') + QString::number(pixels) + QLatin1Char('/') + display);
  return font;
}

void frmEditor::CentreOnScreen() {
  if (const QScreen* place = screen()) move(place->availableGeometry().center() - frameGeometry().center() + pos());
}

QLineEdit* frmEditor::Box(NumericField field) const { return boxes_[std::size_t(field)]; }

void frmEditor::ControlInput(QLineEdit& MyText, short MaxVal) {
  const double value = orlen2::NumericValue(MyText.text().toStdString());
  if (value > double(MaxVal))
    MyText.setText(QString::fromStdString(orlen2::NumberText(MaxVal))); // runs the handler again
}

void frmEditor::OnFieldChanged(NumericField field) {
  QLineEdit* box = Box(field);
  ControlInput(*box, static_cast<short>(orlen2::EntryOf(field).maximum));
  orlen2::Gauge* gauge = gauges_[std::size_t(field)];
  // Read the text again: a replacement made above is what counts.
  if (gauge) gauge->SetValue(static_cast<float>(orlen2::NumericValue(box->text().toStdString())));
}

std::string frmEditor::FieldText(NumericField field) const { return Box(field)->text().toStdString(); }

void frmEditor::SetFieldText(NumericField field, const std::string& text) {
  // A loaded value is shown whole, then capped by the change handling.
  limits_[std::size_t(field)]->SetTextWhole(QString::fromStdString(text));
}

std::string frmEditor::ToggleCaption(orlen2::Toggle toggle) const {
  return (toggle == orlen2::Toggle::Spells ? spells_ : items_)->text().toStdString();
}

int frmEditor::ThrustState() const { return thrust_->isChecked() ? 1 : 0; }

void frmEditor::OpenCommand() {
  // Cancel keeps everything as it was, unsaved edits included.
  const QString folder = currentFile_.isEmpty() ? QString() : QFileInfo(currentFile_).absolutePath();
  if (openDialog_->ShowOpen(this, folder)) OpenFile(openDialog_->FileName());
}

bool frmEditor::AskAboutInterruptedSave(const QString& path) {
  const std::string name = NativePath(path);
  std::optional<orlen2::CopyQuestion> question;
  if (!Done(process_.CheckInterruptedSave(name, &question))) return false;
  if (!question) return true; // nothing to ask
  const std::optional<orlen2::CopyChoice> choice =
      orlen2::AskAboutCopy(this, kCaption, QFileInfo(path).fileName(), *question);
  if (!choice) return false;
  orlen2::Result answered = process_.AnswerInterruptedSave(name, *choice);
  if (AllowUnguardedSave(answered, name))
    answered = process_.AnswerInterruptedSave(name, *choice);
  else if (!answered && answered.failure().unguarded)
    return false; // the player said No: the question was the word
  return Done(answered);
}

bool frmEditor::AllowUnguardedSave(const orlen2::Result& result, const std::string& name) {
  if (result || !result.failure().unguarded) return false;
  if (!orlen2::AskYesNo(this, kCaption,
                        QStringLiteral("\"%1\" is on a network or shared drive, or belongs to another user, where "
                                       "this program cannot keep an emulator from saving into it at the same "
                                       "moment. Make sure no emulator saves to it meanwhile. Save anyway?")
                            .arg(QFileInfo(QString::fromStdString(result.failure().file)).fileName())))
    return false;
  process_.AllowUnguardedSave(name);
  return true;
}

bool frmEditor::OpenFile(const QString& path) {
  // Cancel, or a copy that could not be settled, opens nothing.
  if (!path.isEmpty() && !AskAboutInterruptedSave(path)) return false;
  orlen2::StateSnapshot snapshot;
  const bool loaded = Done(process_.LoadState(*this, NativePath(path), &snapshot));
  if (loaded && !path.isEmpty()) {
    currentFile_ = path;
    loaded_ = std::move(snapshot);
    live_.reset(); // back to files
    // The file Save writes, and what it was found to be.
    setWindowTitle(DocumentTitle(QFileInfo(path).fileName(), loaded_->kind));
  }
  return loaded;
}

orlen2::LiveAddress frmEditor::RetroArchAddress() {
  const QString remembered = orlen2::ProgramSettings()->value(QStringLiteral("retroarch/address")).toString();
  const std::optional<orlen2::LiveAddress> address = orlen2::ParseLiveAddress(remembered.toStdString());
  if (address || remembered.isEmpty()) return address.value_or(orlen2::LiveAddress{});
  // Never another address than the player's without a word.
  orlen2::ShowNotice(QApplication::activeWindow(), kCaption,
                     QStringLiteral("The remembered RetroArch address \"%1\" is no address, so the default, %2, is "
                                    "used. Start the editor with --retroarch HOST:PORT to remember another.")
                         .arg(remembered, QString::fromStdString(orlen2::LiveAddress{}.Text())));
  return orlen2::LiveAddress{};
}

bool frmEditor::ConnectToRetroArch(const orlen2::LiveAddress& address) {
  orlen2::RetroArchLink link(address);
  orlen2::StateSnapshot snapshot;
  const bool loaded = Done(process_.LoadLive(*this, link, &snapshot));
  if (loaded) {
    live_ = address;
    currentFile_.clear();
    // Which game Save writes into: "<game> (RetroArch, live)".
    setWindowTitle(DocumentTitle(QString::fromStdString(snapshot.kind.game), snapshot.kind));
    loaded_ = std::move(snapshot);
    orlen2::ProgramSettings()->setValue(QStringLiteral("retroarch/address"), QString::fromStdString(address.Text()));
  }
  return loaded;
}

void frmEditor::OpenFiles(const QStringList& paths) {
  if (paths.size() == 1) {
    OpenFile(paths.first());
  } else if (paths.size() > 1) {
    orlen2::ShowNotice(
        this, kCaption,
        QStringLiteral("Open one save state at a time: %1 files were given, and none was opened.").arg(paths.size()));
  }
}

void frmEditor::dragEnterEvent(QDragEnterEvent* event) {
  // Files only: text or links from a web page are no save states.
  const QList<QUrl> urls = event->mimeData()->urls();
  const bool files =
      !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
  if (files) event->acceptProposedAction();
}

void frmEditor::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.append(orlen2::NameFromUrl(url));
  event->acceptProposedAction();
  // Once the drop has returned: the file manager that dragged the file is
  // not kept waiting while a message about it is open.
  QTimer::singleShot(0, this, [this, paths] { OpenFiles(paths); });
}

void frmEditor::SaveCommand() {
  if (live_) {
    // Into the running game: only when it is still the game loaded.
    orlen2::RetroArchLink link(*live_);
    orlen2::StateSnapshot saved;
    if (Done(process_.SaveLive(*this, link, orlen2::FieldSelection().set(), loaded_ ? &*loaded_ : nullptr, &saved)))
      loaded_ = std::move(saved);
    return;
  }
  if (!StateIsOpen(QStringLiteral("there is nothing to save"))) return;
  // Another program (the emulator saving to the same slot, another editor,
  // orlen2-state) may have written the file since it was read: never put
  // older values over newer ones without asking. The save looks once it
  // holds the file, as a save that held it may have written it; Yes saves
  // over what the file held then, and asks again should it change once more.
  // A file that cannot be read now is left to the save, which says why.
  const std::string name = NativePath(currentFile_);
  std::optional<orlen2::StateSnapshot> expected = loaded_;
  for (;;) {
    // A save also refuses a state whose RAM is no longer where the Open
    // found it; it tells what the file holds once saved, ours from now on.
    orlen2::StateSnapshot saved;
    bool changed = false;
    const orlen2::Result result =
        process_.SaveState(*this, name, orlen2::FieldSelection().set(), loaded_ ? &*loaded_ : nullptr, &saved,
                           expected ? &*expected : nullptr, &changed);
    if (AllowUnguardedSave(result, name)) continue;
    if (!changed) {
      // A player who said No to an unguarded save has been told enough.
      if ((result || !result.failure().unguarded) && Done(result)) loaded_ = std::move(saved);
      return;
    }
    if (!orlen2::AskYesNo(this, kCaption,
                          QStringLiteral("\"%1\" has changed on disk since it was opened. "
                                         "Overwrite it with the values shown?")
                              .arg(QFileInfo(currentFile_).fileName())))
      return;
    expected = process_.SnapshotNow(name);
  }
}

void frmEditor::KeepHistory(bool keep) {
  if (!history_)
    if (const std::optional<std::filesystem::path> folder = orlen2::HistoryFolder()) history_.emplace(*folder);
  process_.KeepHistory(history_ ? &*history_ : nullptr, "editor", keep);
}

bool frmEditor::StateIsOpen(const QString& soWhat) {
  if (!currentFile_.isEmpty()) return true;
  orlen2::ShowNotice(
      this, kCaption,
      QStringLiteral("No save state is open, so %1. Open one with File > Open (Ctrl+O) first.").arg(soWhat));
  return false;
}

void frmEditor::HistoryCommand() {
  if (!StateIsOpen(QStringLiteral("it has no history to show"))) return;
  std::vector<orlen2::Version> versions;
  orlen2::StateValues now;
  if (!Done(process_.History(NativePath(currentFile_), &versions, &now))) return;
  orlen2::HistoryDialog dialog(this, QFileInfo(currentFile_).fileName(), versions, now);
  if (dialog.exec() == QDialog::Accepted && dialog.Chosen()) BringBack(dialog.Chosen());
}

void frmEditor::UndoCommand() {
  if (!StateIsOpen(QStringLiteral("there is no save to take back"))) return;
  BringBack(std::nullopt);
}

void frmEditor::BringBack(std::optional<int> number) {
  const std::string name = NativePath(currentFile_);
  bool overChange = false;
  orlen2::Result result;
  for (;;) {
    bool changed = false;
    result = process_.UndoSave(name, number, overChange, &changed);
    if (AllowUnguardedSave(result, name)) continue;
    if (!changed) break;
    // The default keeps the file: an emulator's save is never undone unasked.
    if (!orlen2::AskYesNo(this, kCaption,
                          QStringLiteral("\"%1\" has changed since it was last saved here: an emulator may have "
                                         "saved to it. Bring the earlier version back over it? (The state it holds "
                                         "now is kept in the history.)")
                              .arg(QFileInfo(currentFile_).fileName())))
      return;
    overChange = true;
  }
  if (!result && result.failure().unguarded) return; // the player said No
  if (!Done(result)) return;
  // The window shows the state as it is now.
  orlen2::StateSnapshot snapshot;
  if (Done(process_.LoadState(*this, name, &snapshot))) loaded_ = std::move(snapshot);
}

void frmEditor::AboutCommand() {
  if (!about_) about_ = new frmAbout(this);
  about_->exec();
}

bool frmEditor::Done(const orlen2::Result& result) {
  // Shown once the load or save has returned: file closed, pointer normal.
  if (!result) orlen2::ShowFailure(this, kCaption, result.failure());
  for (const orlen2::Notice& notice : process_.TakeNotices())
    orlen2::ShowNotice(this, kCaption, QString::fromStdString(notice.text) + '.');
  return static_cast<bool>(result);
}
