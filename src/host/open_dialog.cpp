#include "open_dialog.h"

#include <QFileDialog>

namespace orlen2 {

// Nesticle's filter comes first; the formats are told apart by content, so
// "All Files" opens a state of any name.
const QString OpenDialog::kFilter = QStringLiteral("Nesticle Saved State Files (*.st*);;"
                                                   "FCEUX Save States (*.fc?);;"
                                                   "RetroArch Save States (*.state *.state? *.state.auto);;"
                                                   "Nestopia Save States (*.nst *.ns?);;"
                                                   "Mednafen Save States (*.mc?);;"
                                                   "Mesen Save States (*.mss);;"
                                                   "All Files (*)");

OpenDialog::OpenDialog(QObject* parent) : QObject(parent) {
  chooser_ = [](QWidget* owner, const QString& filter) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
  };
}

bool OpenDialog::ShowOpen(QWidget* owner) {
  const QString chosen = chooser_(owner, kFilter);
  if (chosen.isEmpty()) return false;
  fileName_ = chosen;
  return true;
}

} // namespace orlen2
