// The editor window: the fields of one save state, two gauges, the two
// toggles, the Thrust box and the File and Help menus.
#pragma once

#include "widgets/busy_pointer.h"
#include "platform/failure.h"
#include "state/field_set.h"
#include "state/process.h"

#include <QMainWindow>

#include <array>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class frmAbout;
class FieldLengthLimit;

namespace orlen2 {
class Gauge;
class OpenDialog;
} // namespace orlen2

class frmEditor : public QMainWindow, public orlen2::EditorFieldSet {
  Q_OBJECT

public:
  static const QString kCaption;
  static const QString kSpellsOff, kSpellsOn, kItemsOff, kItemsOn;

  explicit frmEditor(QWidget* parent = nullptr);
  ~frmEditor() override;

  // Caps the box's text at MaxVal: a value above it is replaced by its
  // decimal text. Changes nothing else.
  void ControlInput(QLineEdit& MyText, short MaxVal);

  // Moves the window to the middle of its screen, as at start.
  void CentreOnScreen();

  // Opens a state as File > Open does. Only a load that succeeds makes the
  // file the one Save writes; after a failure the window, its values and
  // its file stay as they were. Returns whether the load succeeded.
  bool OpenFile(const QString& path);
  // Opens the one file given (on the command line, or dropped on the
  // window); more than one opens none and says why.
  void OpenFiles(const QStringList& paths);
  // The file Save writes: the last one opened successfully, or none.
  const QString& CurrentFile() const { return currentFile_; }

  // Loads the values of the game running in RetroArch at `address`, as
  // File > Connect to RetroArch does; from then on Save writes into that
  // game, until a file is opened. The address is remembered for the menu.
  bool ConnectToRetroArch(const orlen2::LiveAddress& address);
  // The address last connected to, or RetroArch's default on this machine.
  static orlen2::LiveAddress RetroArchAddress();
  // The running game Save writes into, when connected.
  const std::optional<orlen2::LiveAddress>& LiveGame() const { return live_; }

  // The About window; null until the first Help > About.
  frmAbout* AboutWindow() const { return about_; }
  bool IsBusy() const { return busy_.IsBusy(); }

  // The editor field set.
  std::string FieldText(orlen2::NumericField field) const override;
  void SetFieldText(orlen2::NumericField field, const std::string& text) override;
  std::string ToggleCaption(orlen2::Toggle toggle) const override;
  int ThrustState() const override;

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void CreateControls();
  void CreateMenus();
  // The window's font, chosen before its controls are made.
  static QFont FittedFont();
  void OnFieldChanged(orlen2::NumericField field);
  void OpenCommand();
  void SaveCommand();
  // Whether a state is open; if not, says so: "No save state is open, so
  // `soWhat`".
  bool StateIsOpen(const QString& soWhat);
  // File > History: the open state's earlier versions; Restore brings one back.
  void HistoryCommand();
  // File > Undo Last Save: the state before the last save, or before the
  // save the last undo went back over.
  void UndoCommand();
  // Brings back `number` (or what an undo brings back), asking before it
  // goes over a later save of another program; the values shown are then
  // read anew.
  void BringBack(std::optional<int> number);
  // File > Keep Earlier Versions, as remembered.
  void KeepHistory(bool keep);
  void AboutCommand();
  // Whether a load or save was done; if not, shows why.
  bool Done(const orlen2::Result& result);
  // Offers to put back the old state a save interrupted part-way left
  // beside `path`, or to keep the file; false when nothing may be opened.
  bool AskAboutInterruptedSave(const QString& path);
  // A save refused because nothing keeps an emulator out of the file while
  // it is written (a network drive, another user's file): asks the player,
  // once per file. True when the save is to be tried again.
  bool AllowUnguardedSave(const orlen2::Result& result, const std::string& name);
  QLineEdit* Box(orlen2::NumericField field) const;

  // The controls; each widget's object name is the one the window has
  // always had ("txtLiv", "chkT", ...), by which tests and tools find it.
  std::array<QLineEdit*, orlen2::kNumericFieldCount> boxes_{};         // by NumericField
  std::array<FieldLengthLimit*, orlen2::kNumericFieldCount> limits_{}; // by NumericField
  std::array<orlen2::Gauge*, orlen2::kNumericFieldCount> gauges_{};    // Life and Magic only
  QCheckBox* thrust_ = nullptr;
  QPushButton* spells_ = nullptr;
  QPushButton* items_ = nullptr;
  orlen2::OpenDialog* openDialog_ = nullptr;

  orlen2::BusyPointer busy_;
  orlen2::Process process_{busy_};
  std::optional<orlen2::HistoryStore> history_; // where saves keep what they replace
  QString currentFile_;                         // the file Save writes
  std::optional<orlen2::LiveAddress> live_;     // or the game in RetroArch
  std::optional<orlen2::StateSnapshot> loaded_; // what it held when last read or saved
  frmAbout* about_ = nullptr;
};
