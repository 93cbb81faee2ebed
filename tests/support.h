// Small helpers shared by the tests: real files in a temporary folder and a
// fake editor field set.
#pragma once

#include "failing_disk.h"
#include "platform/busy_indicator.h"
#include "platform/failure.h"
#include "state/field_set.h"
#include "state/process.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>
#ifdef _WIN32
#include "platform/windows_system.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <vector>

namespace testing {

// The words a message gives for a failure the FailingDisk reports.
inline QString FailureWords(int error) { return QString::fromStdString(FailingDisk::Words(error)); }

// A suite's folder for its files, removed after it. A user without
// privileges (Unprivileged) may reach them too, as a player reaches theirs.
class ScratchFolder {
public:
  ScratchFolder() {
    if (!dir_.isValid()) qFatal("no temporary folder: %s", qPrintable(dir_.errorString()));
    QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7755));
  }
  // The folder, and a name in it.
  QString Folder() const { return dir_.path(); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

private:
  QTemporaryDir dir_;
};

// A save-state-sized file of random bytes (seeded, so a failure repeats).
inline QByteArray RandomBytes(qsizetype size, quint32 seed) {
  QRandomGenerator random(seed);
  QByteArray bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random.bounded(256));
  return bytes;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Where a Nesticle state keeps the 2 KiB of CPU RAM: a value at CPU
// address $0700 is the file's byte kRam + 0x700.
inline constexpr int kRam = 0x2000;

inline quint8 ByteAt(const QByteArray& bytes, int offset) { return static_cast<quint8>(bytes.at(offset)); }
inline void SetByte(QByteArray& bytes, int offset, int value) { bytes[offset] = static_cast<char>(value); }

// The offsets at which two equally long files differ.
inline std::vector<int> Differences(const QByteArray& a, const QByteArray& b) {
  std::vector<int> offsets;
  for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
    if (a[i] != b[i]) offsets.push_back(static_cast<int>(i));
  return offsets;
}

// The editor field set without a window: texts are kept as given, and a
// log records every set.
class FakeFields : public orlen2::EditorFieldSet {
public:
  std::map<orlen2::NumericField, std::string> texts;
  std::string spells = "Have all Spells    OFF";
  std::string items = "Have all Items     OFF";
  int thrust = 0;
  int sets = 0;

  std::string FieldText(orlen2::NumericField field) const override {
    const auto it = texts.find(field);
    return it == texts.end() ? std::string() : it->second;
  }
  void SetFieldText(orlen2::NumericField field, const std::string& text) override {
    texts[field] = text;
    ++sets;
  }
  std::string ToggleCaption(orlen2::Toggle toggle) const override {
    return toggle == orlen2::Toggle::Spells ? spells : items;
  }
  int ThrustState() const override { return thrust; }
};

// Records the pointer's changes and whether it is busy now.
class FakeBusy : public orlen2::BusyIndicator {
public:
  bool busy = false;
  int changes = 0;
  void SetBusy(bool on) override {
    busy = on;
    ++changes;
  }
};

// The failures a process's calls came to, in order.
class RecordingReporter {
public:
  std::vector<orlen2::Failure> failures;
  std::string Last() const { return failures.empty() ? std::string() : failures.back().Message(); }
};

// A Process whose calls answer whether they were done, each failure kept in
// `reporter`: what the tests check of every load and save.
class RecordingProcess {
public:
  RecordingProcess(orlen2::BusyIndicator& busy, RecordingReporter& reporter) : process_(busy), reporter_(reporter) {}
  template <typename... A> bool ReadSnapshot(A&&... a) { return Kept(process_.ReadSnapshot(std::forward<A>(a)...)); }
  template <typename... A> bool LoadState(A&&... a) { return Kept(process_.LoadState(std::forward<A>(a)...)); }
  template <typename... A> bool SaveState(A&&... a) { return Kept(process_.SaveState(std::forward<A>(a)...)); }
  template <typename... A> bool ReadLive(A&&... a) { return Kept(process_.ReadLive(std::forward<A>(a)...)); }
  template <typename... A> bool LoadLive(A&&... a) { return Kept(process_.LoadLive(std::forward<A>(a)...)); }
  template <typename... A> bool SaveLive(A&&... a) { return Kept(process_.SaveLive(std::forward<A>(a)...)); }
  bool PutBackInterruptedSave(const std::string& name) { return Kept(process_.PutBackInterruptedSave(name)); }
  bool DeleteInterruptedSave(const std::string& name) { return Kept(process_.DeleteInterruptedSave(name)); }
  std::optional<std::string> InterruptedSave(const std::string& name) const {
    return orlen2::InterruptedSaveCopy(name);
  }
  void AllowUnguardedSave(const std::string& name) { process_.AllowUnguardedSave(name); }
  std::vector<orlen2::Notice> TakeNotices() { return process_.TakeNotices(); }
  std::optional<orlen2::StateSnapshot> SnapshotNow(const std::string& name) { return process_.SnapshotNow(name); }

private:
  bool Kept(const orlen2::Result& result) {
    if (!result) reporter_.failures.push_back(result.failure());
    return static_cast<bool>(result);
  }
  orlen2::Process process_;
  RecordingReporter& reporter_;
};

// Runs the rest of a scope with the effective user "nobody" when the tests
// run as root, so that file permissions apply to them as to a player. (On
// Windows the read-only attribute binds every user.)
class Unprivileged {
public:
#ifdef _WIN32
  Unprivileged() {}
  ~Unprivileged() {}
#else
  Unprivileged() : wasRoot_(geteuid() == 0) {
    if (wasRoot_ && (setegid(65534) != 0 || seteuid(65534) != 0)) qFatal("cannot drop privileges");
  }
  ~Unprivileged() {
    if (wasRoot_ && (seteuid(0) != 0 || setegid(0) != 0)) qFatal("cannot regain privileges");
  }

private:
  bool wasRoot_;
#endif
};

// A Process with a fake pointer, its failures recorded.
struct Harness {
  FakeBusy busy;
  RecordingReporter reporter;
  RecordingProcess process{busy, reporter};
};

// What tells a file from the one that replaced it under the same name: its
// inode, or on Windows its file index; nothing when it cannot be opened.
inline std::optional<quint64> FileIdentity(const QString& path) {
#ifdef _WIN32
  const HANDLE file =
      CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
#else
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
  return quint64(status.st_ino);
#endif
}

// Leaves `bytes` in `folder` as a save of `name` killed at its trade of
// names leaves them: under the save's hidden name, which names the old and
// new files the save knew by their identities. The file's own identity
// stands in for the one named `own` ("old" or "new"); any other `own`
// makes it neither, another program's save parked there. The hidden
// file's path, or an empty one where it could not be made.
inline QString ParkSave(const QString& folder, const QString& name, const QByteArray& bytes,
                        const QString& own = QString()) {
  const QString made = folder + "/." + name + ".orlen2-abc123";
  WriteFile(made, bytes);
  const std::optional<quint64> identity = FileIdentity(made);
  if (!identity) return {};
  const quint64 old = own == "old" ? *identity : *identity + 1000;
  const quint64 fresh = own == "new" ? *identity : *identity + 2000;
  const QString hidden = made + QString("-%1-%2").arg(old, 0, 16).arg(fresh, 0, 16);
  return QFile::rename(made, hidden) ? hidden : QString();
}

// Whether this Windows build runs under Wine rather than on Windows.
inline bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// Makes `path` a read-only file of the player's own: owned by the user the
// tests drop to (when they run as root), so only the missing write bits can
// refuse a save.
inline bool MakeReadOnly(const QString& path) {
#ifndef _WIN32
  if (geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) return false;
#endif
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// What a save into a file MakeReadOnly made says: on Windows the file has
// the read-only attribute, which has words of its own.
#ifdef _WIN32
inline constexpr const char* kReadOnlyReason = "The file is read-only (its Read-only attribute is set)";
#else
inline constexpr const char* kReadOnlyReason = "Permission denied";
#endif

} // namespace testing
