#include "open_dialog.h"

#include <QFileDialog>

namespace orlen2 {

const QString OpenDialog::kFilter = QStringLiteral("Nesticle Saved State Files (*.st*)");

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
