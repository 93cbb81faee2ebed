// Where the emulators keep their states on this computer: the folders the
// formats' descriptors name that exist, for the Open dialog's places.
#pragma once

#include <QList>
#include <QUrl>

namespace orlen2 {

// In the order of the formats, each folder once.
QList<QUrl> EmulatorFolders();

} // namespace orlen2
