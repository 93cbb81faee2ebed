// How a save reaches the disk, on real files: the two ways it commits (a
// new file renamed over the old one, or the file rewritten in place behind
// a copy), what either keeps of the file, what a failed or killed save
// leaves, and other programs holding or writing the file meanwhile. The
// states are the fixtures the real emulators wrote (tests/fixtures/).
#include "platform/copy_markers.h"
#include "state/process.h"
#include "state_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <grp.h>
#include <sys/xattr.h>
#endif

using namespace orlen2;
using namespace testing;

namespace {

QByteArray Fixture(const QString& name) { return FixtureFile(name); }

// Gives `path` a second name, `other`, for the same file.
void HardLink(const QString& path, const QString& other) {
  std::error_code ec;
  std::filesystem::create_hard_link(path.toStdWString(), other.toStdWString(), ec);
  QVERIFY2(!ec, ec.message().c_str());
}

#ifndef _WIN32
// Runs the rest of a scope as another user, a member of one more group
// (the tests run as root to set this up).
class AsUser {
public:
  AsUser(uid_t uid, gid_t gid, gid_t member) {
    if (setgroups(1, &member) != 0 || setegid(gid) != 0 || seteuid(uid) != 0) qFatal("cannot become another user");
  }
  ~AsUser() {
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(0, nullptr) != 0) qFatal("cannot become root again");
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;
};

struct Ownership {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Ownership& o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};
Ownership OwnershipOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0, 0, 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}
bool SetOwnership(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  return ::chown(name.constData(), uid, gid) == 0 && ::chmod(name.constData(), mode) == 0;
}
QByteArray Attribute(const QString& path, const char* name) {
  QByteArray value(256, '\0');
  const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
  return n < 0 ? QByteArray() : value.left(int(n));
}
// An access ACL giving user `reader` read access, as the system stores it.
QByteArray ReaderAcl(quint32 reader) {
  QByteArray acl = Le32Bytes(2); // version
  const auto entry = [&acl](quint16 tag, quint16 permissions, quint32 id) {
    acl += char(tag & 0xFF);
    acl += char(tag >> 8);
    acl += char(permissions & 0xFF);
    acl += char(permissions >> 8);
    acl += Le32Bytes(id);
  };
  entry(0x01, 6, 0xFFFFFFFF); // the owner: read, write
  entry(0x02, 4, reader);     // the reader: read
  entry(0x04, 4, 0xFFFFFFFF); // the group: read
  entry(0x10, 4, 0xFFFFFFFF); // the mask
  entry(0x20, 4, 0xFFFFFFFF); // others: read
  return acl;
}
#endif

} // namespace

class TestBinaryFile : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  // A read may return fewer bytes than asked, as network and FUSE file
  // systems may: the file is read on to the end, not refused as cut short.
  void shortReadsReadOnToTheEnd_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("FCEUX compressed, read whole") << "fceux/orlen2-test-compressed.fc0";
    QTest::newRow("FCEUX stored, read whole") << "fceux/orlen2-test-stored.fc0";
    QTest::newRow("RetroArch RZIP") << "retroarch/orlen2-test-rzip.state";
  }
  void shortReadsReadOnToTheEnd() {
    QFETCH(QString, fixture);
    const QByteArray before = Fixture(fixture);
    const QString path = Path("short-reads.state");
    WriteFile(path, before);
    FailingDisk disk;
    disk.shortReads = 7;
    {
      BinaryFile file = OpenBinaryFile(path.toStdString(), FileAccess::ReadOnly);
      QCOMPARE(FromBytes(file.ReadAt(0, std::size_t(before.size()))), before);
      QCOMPARE(FromBytes(file.ReadAt(5, 20)), before.mid(5, 20));
    }
    Harness harness;
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(RamOf(ReadFile(path)), Edited(RamOf(before)));
  }

  // The replacing commit: the old file untouched at any failure and no new
  // file left behind; on success the permission bits kept.
  void replaceKeepsTheOldFileOnFailure_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // The system's words, and what became of the file.
    const QString unchanged = "; the file is unchanged";
    QTest::newRow("write fails") << "write" << FailureWords(FailingDisk::kWriteError) + unchanged;
    QTest::newRow("write fails part-way") << "torn" << FailureWords(FailingDisk::kWriteError) + unchanged;
    QTest::newRow("flush fails") << "flush" << FailureWords(FailingDisk::kSyncError) + unchanged;
    QTest::newRow("close fails") << "close" << FailureWords(FailingDisk::kCloseError) + unchanged;
    QTest::newRow("rename fails") << "rename" << FailureWords(FailingDisk::kRenameError) + unchanged;
    // Named, not "File not found", which reads as the state gone.
    QTest::newRow("the new file taken away before the rename") << "hidden-gone"
                                                               << "The save's new file \".state.fc0.orlen2-";
    QTest::newRow("read-only file") << "read-only" << kReadOnlyReason;
#ifndef _WIN32 // a folder's read-only attribute does not keep files out on Windows
    QTest::newRow("read-only folder") << "read-only-folder"
                                      << "Permission denied";
#endif
  }
  void replaceKeepsTheOldFileOnFailure() {
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString folder = Path("replace-" + fault);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    FailingDisk disk;
    if (fault == "write" || fault == "torn") disk.failWrite = 1;
    if (fault == "torn") disk.tornBytes = 1000;
    disk.failSync = fault == "flush";
    disk.failClose = fault == "close";
    disk.failRename = fault == "rename";
    if (fault == "hidden-gone")
      disk.beforeCommit = [](const std::filesystem::path& hidden) { std::filesystem::remove(hidden); };
    if (fault == "read-only") QVERIFY(MakeReadOnly(path));
#ifndef _WIN32
    if (fault == "read-only-folder") {
      // The player owns both, but may not add a file to the folder.
      QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0 || geteuid() != 0);
      QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0 || geteuid() != 0);
      QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther));
    }
#endif
    Harness harness;
    bool saved;
    {
      std::optional<Unprivileged> asPlayer;
      if (fault.startsWith("read-only")) asPlayer.emplace();
      saved = harness.process.SaveState(AllSet(), path.toStdString());
    }
    QVERIFY(!saved);
    const QString said = QString::fromStdString(harness.reporter.Last());
    QVERIFY2(said.contains(reason), qPrintable(said));
    if (fault == "hidden-gone")
      QVERIFY2(said.endsWith("was taken away by another program before it could take the name; the file is unchanged"),
               qPrintable(said));
    QCOMPARE(ReadFile(path), before);
    QCOMPARE(FolderEntries(folder), QStringList{"state.fc0"});
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
  }

  // A replace made in steps that took the old file away but could not give
  // the new one the name: the new state takes the free name, never removed
  // with the old one gone.
  void aReplaceThatLostTheOldFileKeepsTheNew() {
    const QString folder = Path("replace-lost-old");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    WriteFile(path, Fixture("fceux/orlen2-test-compressed.fc0"));
    FailingDisk disk;
    disk.renameLosesOld = true;
    Harness harness;
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(RamOf(ReadFile(path)), Edited(RamOf(Fixture("fceux/orlen2-test-compressed.fc0"))));
    QCOMPARE(FolderEntries(folder), QStringList{"state.fc0"});
  }

#ifndef _WIN32
  // A save that trades names with the file names its new file after both
  // files (".NAME.orlen2-XXXXXX-<old>-<new>"). Killed before it traded
  // back, it may leave at that hidden name the old file, its own new one,
  // or another program's save that came over the name just before the
  // trade. An Open or a save removes the first two; the third is never
  // removed: it is kept as "NAME-kept.EXT", and the player is told.
  void aParkedSaveOfAnotherProgramIsKept_data() {
    QTest::addColumn<QString>("parked"); // what the hidden file is
    QTest::addColumn<QString>("by");     // what finds it: an Open, or a save that replaces the file
    QTest::newRow("the old file, found by an Open") << "old"
                                                    << "open";
    QTest::newRow("the save's new file, found by an Open") << "new"
                                                           << "open";
    QTest::newRow("another program's save, found by an Open") << "another"
                                                              << "open";
    QTest::newRow("another program's save, found by a save") << "another"
                                                             << "save";
  }
  void aParkedSaveOfAnotherProgramIsKept() {
    QFETCH(QString, parked);
    QFETCH(QString, by);
    const QString folder = Path("parked-" + parked + "-" + by);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    const QByteArray theirs = "another program's save";
    QVERIFY(!ParkSave(folder, "state.fc0", theirs, parked).isEmpty());

    Harness harness;
    if (by == "open") {
      FakeFields fields;
      QVERIFY2(harness.process.LoadState(fields, path.toStdString()), harness.reporter.Last().c_str());
    } else {
      QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    }
    const std::vector<Notice> notices = harness.process.TakeNotices();
    if (parked != "another") {
      QCOMPARE(FolderEntries(folder), QStringList{"state.fc0"});
      QCOMPARE(int(notices.size()), 0);
      return;
    }
    QCOMPARE(FolderEntries(folder), (QStringList{"state-kept.fc0", "state.fc0"}));
    QCOMPARE(ReadFile(folder + "/state-kept.fc0"), theirs);
    QCOMPARE(int(notices.size()), 1);
    QCOMPARE(QString::fromStdString(notices[0].file), path);
    QCOMPARE(QString::fromStdString(notices[0].text),
             QString("A save of this file that was stopped part-way had set aside another program's save of it, "
                     "which is kept as \"%1\". Open it to see whether it is the state to keep")
                 .arg(folder + "/state-kept.fc0"));
  }
#endif

#ifndef _WIN32
  // Two names too long to have a copy's name of their own cut and hash to
  // the same one (crafted: a 32-bit hash is soon matched). The copy an
  // interrupted save of one left is never the other's: a save of the
  // other, holding what the copy holds, neither deletes it nor is stopped
  // by it, and the first file still finds it.
  void aCopyIsNeverAnotherFilesOfTheSameName() {
    const auto fnv = [](const std::string& name) {
      quint32 hash = 2166136261u;
      for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
      return hash;
    };
    const auto named = [](quint32 n) {
      std::string name = std::string(64, 'a') + std::to_string(n);
      return name + std::string(246 - name.size(), 'b') + ".fc0";
    };
    std::unordered_map<quint32, quint32> seen;
    std::string first;
    std::string second;
    for (quint32 n = 0; second.empty() && n < 4000000; ++n) {
      const auto [at, added] = seen.emplace(fnv(named(n)), n);
      if (!added) {
        first = named(at->second);
        second = named(n);
      }
    }
    QVERIFY(!second.empty());
    const QString folder = Path("copy-names");
    QVERIFY(QDir().mkpath(folder));
    const QString a = folder + "/" + QString::fromStdString(first);
    const QString b = folder + "/" + QString::fromStdString(second);
    QCOMPARE(QString::fromStdString(CopyNameOf(a.toStdString())), QString::fromStdString(CopyNameOf(b.toStdString())));
    const QByteArray state = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(a, state);
    WriteFile(b, state);
    // What a save of the first, killed before it wrote, left.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(a).constData(), &st), 0);
    const QString copy = QString::fromStdString(CopyNameOf(a.toStdString()));
    WriteFile(copy, FromBytes(CopyContents(ToBytes(state), ToBytes(state), quint64(st.st_dev), quint64(st.st_ino))));

    Harness harness;
    QVERIFY(!harness.process.InterruptedSave(b.toStdString()));
    QVERIFY2(harness.process.SaveState(AllSet(), b.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(RamOf(ReadFile(b)), Edited(RamOf(state)));
    QVERIFY(QFile::exists(copy));
    QCOMPARE(harness.process.InterruptedSave(a.toStdString()), std::optional<std::string>(copy.toStdString()));

    // A folder copied or moved with a copy in it: the file has a new inode,
    // and no file there has the one the copy names. The copy is still its own.
    const QString moved = Path("copy-moved");
    QVERIFY(QDir().mkpath(moved));
    const QString file = moved + "/state.fc0";
    WriteFile(file, state);
    const QString movedCopy = QString::fromStdString(CopyNameOf(file.toStdString()));
    WriteFile(movedCopy, FromBytes(CopyContents(ToBytes(state), ToBytes(state), quint64(st.st_dev), 1)));
    QCOMPARE(harness.process.InterruptedSave(file.toStdString()), std::optional<std::string>(movedCopy.toStdString()));
  }
#endif

#ifndef _WIN32
  // A program renames its save over the name while a rewrite in place (a
  // file with another hard link), or a restore, writes the file: the name
  // holds that program's save, which stays, and the write says that it
  // did not land under the name (it once said it saved, or put back).
  void aRenameOverARewriteIsSaid_data() {
    QTest::addColumn<bool>("restore");
    QTest::newRow("a save, behind a copy") << false;
    QTest::newRow("a restore") << true;
  }
  void aRenameOverARewriteIsSaid() {
    QFETCH(bool, restore);
    const QString folder = Path(restore ? "renamed-restore" : "renamed-rewrite");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QString other = folder + "/other.fc0";
    const QByteArray state = Fixture("fceux/orlen2-test-compressed.fc0");
    QByteArray torn = state;
    QByteArray written = state;
    written[100] = char(~written[100]);
    written[2000] = char(~written[2000]);
    torn[100] = written[100]; // the new bytes up to where it stopped, the old ones after
    WriteFile(path, restore ? torn : state);
    HardLink(path, other);
    if (QTest::currentTestFailed()) return;
    const QString copy = QString::fromStdString(CopyNameOf(path.toStdString()));
    if (restore) WriteFile(copy, FromBytes(CopyContents(ToBytes(state), ToBytes(written))));
    const QByteArray theirs = Fixture("fceux/orlen2-test-stored.fc0");
    WriteFile(folder + "/theirs.fc0", theirs);

    FailingDisk disk;
    bool renamed = false;
    disk.afterWrite = [&](int) {
      // The write into the file itself: for a save, once its copy is made.
      if (renamed || (!restore && !QFile::exists(copy))) return;
      renamed =
          ::rename(QFile::encodeName(folder + "/theirs.fc0").constData(), QFile::encodeName(path).constData()) == 0;
    };
    Harness harness;
    const bool done = restore ? harness.process.PutBackInterruptedSave(path.toStdString())
                              : harness.process.SaveState(AllSet(), path.toStdString());
    QVERIFY(renamed);
    QVERIFY(!done);
    QVERIFY2(
        QString::fromStdString(harness.reporter.Last()).contains("Another program saved a new file under this name"),
        harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), theirs);
    if (restore) {
      QCOMPARE(ReadFile(other), state);
      QVERIFY(QFile::exists(copy)); // for the next look
    } else {
      QCOMPARE(RamOf(ReadFile(other)), Edited(RamOf(state)));
      QVERIFY(!QFile::exists(copy));
    }
  }
#endif

  void replaceKeepsModeFollowsLinksAndClearsLeftovers() {
    const QString folder = Path("replace-ok");
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/state.fc0";
    WriteFile(target, Fixture("fceux/orlen2-test-compressed.fc0"));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // A link to the state, and what a save killed before its rename left.
#ifdef _WIN32
    const QString link = target; // Windows has shortcuts there, which no program follows
#else
    const QString link = folder + "/link.fc0";
    QVERIFY(QFile::link(target, link));
#endif
    WriteFile(folder + "/.state.fc0.orlen2-abc123", "half a state");
    // Like names that this program never makes stay.
    WriteFile(folder + "/.state.fc0.orlen2-keep", "not ours: another length");
    WriteFile(folder + "/.state.fc0.orlen2-BACKUP", "not ours: other characters");
    QVERIFY(QDir().mkdir(folder + "/.state.fc0.orlen2-zzzzzz"));
    Harness harness;
    QVERIFY2(harness.process.SaveState(AllSet(), link.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(RamOf(ReadFile(target)), Edited(RamOf(Fixture("fceux/orlen2-test-compressed.fc0"))));
#ifdef _WIN32
    QCOMPARE(FolderEntries(folder), (QStringList{".state.fc0.orlen2-BACKUP", ".state.fc0.orlen2-keep",
                                                 ".state.fc0.orlen2-zzzzzz", "state.fc0"}));
#else
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::permissions(target) & 0x0777, QFileDevice::Permissions(0x0640) & 0x0777);
    QCOMPARE(FolderEntries(folder), (QStringList{".state.fc0.orlen2-BACKUP", ".state.fc0.orlen2-keep",
                                                 ".state.fc0.orlen2-zzzzzz", "link.fc0", "state.fc0"}));
#endif
  }

  // A save keeps what the file is. A new file that replaces it gets the
  // owner, group, permission bits, extended attributes and ACL; a file a new
  // one could not be (another hard link, an owner a player cannot give it)
  // is rewritten in place, behind a copy that is gone once the save is done.
  void aSaveKeepsWhatTheFileIs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("another hard link") << "link" << false;
#ifndef _WIN32
    QTest::newRow("nothing a new file could keep") << "keep-nothing" << false;
    QTest::newRow("saved by a group member, owner another user") << "foreign-owner" << false;
    QTest::newRow("saved by the owner, group given by a member") << "group" << true;
    QTest::newRow("user attribute and ACL") << "attributes" << true;
    QTest::newRow("root's trusted attribute") << "trusted" << true;
#endif
  }
  void aSaveKeepsWhatTheFileIs() {
    QFETCH(QString, kind);
    QFETCH(bool, replaced);
    const QString folder = Path("keep-" + kind);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    QStringList entries{"state.fc0"};
    FailingDisk disk;
    if (kind == "link") {
      HardLink(path, folder + "/other.fc0");
      if (QTest::currentTestFailed()) return;
      entries.prepend("other.fc0");
    }
#ifndef _WIN32
    disk.keepNothing = kind == "keep-nothing";
    const bool asRoot = geteuid() == 0;
    if ((kind == "foreign-owner" || kind == "group") && !asRoot) QSKIP("needs root to set up another user's file");
    const QByteArray acl = ReaderAcl(65534);
    if (kind == "trusted") {
      if (!asRoot) QSKIP("only root may give a file a trusted. attribute");
      QCOMPARE(::setxattr(QFile::encodeName(path).constData(), "trusted.orlen2.note", "slot 4", 6, 0), 0);
    }
    if (kind == "attributes") {
      const QByteArray name = QFile::encodeName(path);
      QCOMPARE(::setxattr(name.constData(), "user.orlen2.note", "slot 3", 6, 0), 0);
      QCOMPARE(::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0);
    }
    // A folder of group 1 its members may write to; the state is root's,
    // or the saving user's, and group 1's.
    if (kind == "foreign-owner" || kind == "group") {
      QVERIFY(SetOwnership(folder, 0, 1, 0775));
      QVERIFY(SetOwnership(path, kind == "group" ? 65534 : 0, 1, 0664));
    }
    const Ownership owned = OwnershipOf(path);
#endif
    const std::optional<quint64> identity = FileIdentity(path);
    Harness harness;
    {
#ifndef _WIN32
      std::optional<AsUser> player;
      if (kind == "foreign-owner" || kind == "group") player.emplace(65534, 65534, 1);
      if (kind == "foreign-owner") {
        // No lease for another user's file: nothing keeps an emulator out
        // meanwhile, and the save waits for the player's leave; a save of
        // no value has nothing to ask leave for.
        QVERIFY2(harness.process.SaveState(FakeFields(), path.toStdString(), FieldSelection()),
                 harness.reporter.Last().c_str());
        QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
        QVERIFY(harness.reporter.failures.back().unguarded);
        QCOMPARE(ReadFile(path), before);
        harness.process.AllowUnguardedSave(path.toStdString());
      }
#endif
      QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    }
    const QByteArray after = ReadFile(path);
    QCOMPARE(RamOf(after), Edited(RamOf(before)));
    QCOMPARE(FileIdentity(path) != identity, replaced);
    if (kind == "link") QCOMPARE(ReadFile(folder + "/other.fc0"), after);
    QCOMPARE(FolderEntries(folder), entries); // no copy, no new file left
    QVERIFY(!harness.process.InterruptedSave(path.toStdString()));
#ifndef _WIN32
    QVERIFY(OwnershipOf(path) == owned);
    if (kind == "attributes") {
      QCOMPARE(Attribute(path, "user.orlen2.note"), QByteArray("slot 3"));
      QCOMPARE(Attribute(path, "system.posix_acl_access"), acl);
    }
    if (kind == "trusted") QCOMPARE(Attribute(path, "trusted.orlen2.note"), QByteArray("slot 4"));
#endif
  }

  // A rewrite in place that is killed half-way leaves the file torn and its
  // old state whole in the copy. Saves are refused until the copy is put
  // back (the file, under all its names, is the old state again) or deleted
  // (the file stays as it is). A rewrite that fails puts the old state back.
  void anInterruptedRewriteLeavesTheOldStateWhole_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("put the copy back") << "put back";
    QTest::newRow("delete the copy") << "delete";
    QTest::newRow("the rewrite fails") << "fail";
    QTest::newRow("the copy cannot be written") << "fail copy";
  }
  void anInterruptedRewriteLeavesTheOldStateWhole() {
    QFETCH(QString, then);
    const QString folder = Path("interrupted-" + QString(then).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QString other = folder + "/other.fc0";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    HardLink(path, other);
    if (QTest::currentTestFailed()) return;
    // The first write is the copy's, the second the rewrite's.
    std::optional<FailingDisk> disk{std::in_place};
    if (then == "fail") {
      disk->failWrite = 2;
      disk->tornBytes = 100;
    } else if (then == "fail copy") {
      disk->failWrite = 1;
    } else {
      disk->killAtWrite = 2;
    }
    Harness harness;
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    // The failed rewrite is followed by the old state's write back.
    QCOMPARE(disk->WritesTried(), then == "fail" ? 3 : then == "fail copy" ? 1 : 2);
    disk.reset();
    if (then.startsWith("fail")) {
      QVERIFY2(QString::fromStdString(harness.reporter.Last())
                   .contains(FailureWords(FailingDisk::kWriteError) +
                             (then == "fail" ? "; the file was put back as it was" : "; the file is unchanged")),
               harness.reporter.Last().c_str());
      QCOMPARE(ReadFile(path), before);
      QCOMPARE(FolderEntries(folder), (QStringList{"other.fc0", "state.fc0"}));
      return;
    }
    const QByteArray torn = ReadFile(path);
    QVERIFY(torn != before);
    const std::optional<std::string> copy = harness.process.InterruptedSave(path.toStdString());
    QVERIFY(copy);
    QCOMPARE(QFileInfo(QString::fromStdString(*copy)).absoluteFilePath(),
             QFileInfo(folder + "/.state.fc0.orlen2.bak").absoluteFilePath());
    QCOMPARE(ReadFile(QString::fromStdString(*copy)).left(before.size()), before);
    // Another save must not take the torn file for the old state.
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("An earlier save of this file was interrupted"),
             harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), torn);
    if (then == "put back") {
      QVERIFY2(harness.process.PutBackInterruptedSave(path.toStdString()), harness.reporter.Last().c_str());
      QCOMPARE(ReadFile(path), before);
      QCOMPARE(ReadFile(other), before);
    } else {
      QVERIFY2(harness.process.DeleteInterruptedSave(path.toStdString()), harness.reporter.Last().c_str());
      QCOMPARE(ReadFile(path), torn);
    }
    QCOMPARE(FolderEntries(folder), (QStringList{"other.fc0", "state.fc0"}));
    QVERIFY(!harness.process.InterruptedSave(path.toStdString()));
    QVERIFY(!harness.process.PutBackInterruptedSave(path.toStdString())); // nothing left to put back
  }

  // A copy left by a rewrite through one name of a file holds the file under
  // all its names: a save through another name is refused until the copy
  // is settled, and a file holding a mix no rewrite leaves (a later save of
  // part of it) does not get the copy back.
  void aWaitingCopyHoldsEveryNameOfTheFile_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("a save through the other name") << "save";
    QTest::newRow("a mix no rewrite leaves") << "mix";
  }
  void aWaitingCopyHoldsEveryNameOfTheFile() {
    QFETCH(QString, then);
    const QString folder = Path("waiting-" + then);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QString other = folder + "/other.fc0";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    HardLink(path, other);
    if (QTest::currentTestFailed()) return;
    Harness harness;
    {
      FailingDisk disk;
      disk.killAtWrite = 2; // the rewrite's write, half of it
      QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    }
    const QByteArray torn = ReadFile(path);
    const std::optional<std::string> copy = harness.process.InterruptedSave(other.toStdString());
    QVERIFY(copy);
    QCOMPARE(QFileInfo(QString::fromStdString(*copy)).fileName(), QString(".state.fc0.orlen2.bak"));
    if (then == "save") {
      QVERIFY(!harness.process.SaveState(AllSet(), other.toStdString()));
      QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("An earlier save of this file was interrupted"),
               harness.reporter.Last().c_str());
      QCOMPARE(ReadFile(path), torn);
      return;
    }
    // The old state with one byte of the new one far past where the
    // rewrite stopped, the rest of its sector old.
    const QByteArray kept = ReadFile(QString::fromStdString(*copy));
    const QByteArray written = kept.mid(before.size(), kept.size() - before.size() - 32);
    int at = int(std::min(before.size(), written.size())) - 1;
    while (at > 0 && (before[at] == written[at] || torn[at] != before[at])) --at;
    QVERIFY(at > 0);
    QByteArray mix = before;
    mix[at] = written[at];
    WriteFile(path, mix);
    QVERIFY(!harness.process.PutBackInterruptedSave(other.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("was changed after the interrupted save"),
             harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), mix);
  }

  // Another program writes the file in place through another of its names
  // while a rewrite behind a copy is under way: the save fails, and its copy
  // of the old state stays, for the file holds what neither wrote whole.
  void aRewriteWrittenOverMeanwhileKeepsItsCopy() {
    const QString folder = Path("rewrite-written-over");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    const QString other = folder + "/other.fc0";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    HardLink(path, other);
    if (QTest::currentTestFailed()) return;
    FailingDisk disk;
    disk.afterWrite = [&](int write) {
      if (write != 2) return; // after the rewrite's write, before its truncate
      QFile emulator(other);
      if (emulator.open(QIODevice::ReadWrite)) emulator.write(QByteArray(64, char(0xEE)));
    };
    Harness harness;
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("Another program wrote the file"),
             harness.reporter.Last().c_str());
    QVERIFY(harness.process.InterruptedSave(path.toStdString()));
    QCOMPARE(ReadFile(QString::fromStdString(*harness.process.InterruptedSave(path.toStdString()))).left(before.size()),
             before);
  }

  // The last look: another program (an emulator saving to its slot) writes
  // the file after this save has read it; the save writes nothing and says so.
  // A write that puts the modification time back (cp -p, a sync tool that
  // keeps times) is seen by the time the file last changed.
  void aWriteByAnotherProgramMeanwhileStopsTheSave_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("timeKept");
    QTest::newRow("in place: FCEUX stored") << "fceux/orlen2-test-stored.fc0" << false;
    QTest::newRow("replaced: FCEUX compressed") << "fceux/orlen2-test-compressed.fc0" << false;
    QTest::newRow("replaced, its time put back") << "fceux/orlen2-test-compressed.fc0" << true;
  }
  void aWriteByAnotherProgramMeanwhileStopsTheSave() {
    QFETCH(QString, fixture);
    QFETCH(bool, timeKept);
    const QString path = Path("meanwhile.fc0");
    const QByteArray before = Fixture(fixture);
    WriteFile(path, before);
    // The other program's state: as long, another byte in its last part.
    QByteArray theirs = before;
    theirs[theirs.size() - 1] = char(theirs[theirs.size() - 1] ^ 0x5A);
    // Once the save has read the file.
    FailingDisk disk;
    bool touched = false;
    disk.afterRead = [&](std::uint64_t, std::size_t) {
      if (std::exchange(touched, true)) return;
      if (!timeKept) return TouchFile(path.toStdString());
      const std::filesystem::path name = std::filesystem::u8path(path.toStdString());
      std::error_code ignored;
      const auto time = std::filesystem::last_write_time(name, ignored);
      QFile other(path);
      if (other.open(QIODevice::ReadWrite)) other.write(theirs);
      other.close();
      std::filesystem::last_write_time(name, time, ignored);
    };
    Harness harness;
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last())
                 .contains("Another program wrote the file while it was being saved; nothing was written"),
             harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), timeKept ? theirs : before);
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
    QFile::remove(path);
  }

#ifndef _WIN32
  // Another program keeps a lock on the file: the save waits a while, then
  // gives up with a message, writing nothing and leaving the pointer normal.
  void aLockHeldElsewhereEndsTheWait() {
    const QString path = Path("held.fc0");
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(path, before);
    const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    const auto release = qScopeGuard([other] { ::close(other); });
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(other, F_OFD_SETLK, &lock), 0);
    FailingDisk disk;
    disk.clockSpeed = 50; // the wait's 10 seconds in a fifth of one
    Harness harness;
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("has held the file too long; nothing was saved"),
             harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), before);
    QVERIFY(!harness.busy.busy);
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
    QFile::remove(path);
  }
#else
  // What keeps a save out on Windows is named as such, and nothing is
  // written: another program holding the file without sharing it (an
  // emulator with its slot open), the read-only attribute, another program
  // keeping the save lock's byte locked.
  void whatKeepsASaveOutOnWindowsIsNamed_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("message");
    const QString inUse = "The file is being used by another program (close the emulator, or load another slot)";
    const QString readOnly = "The file is read-only (its Read-only attribute is set)";
    const QString stored = "fceux/orlen2-test-stored.fc0";
    const QString compressed = "fceux/orlen2-test-compressed.fc0";
    QTest::newRow("held, in place") << "held" << stored << inUse;
    QTest::newRow("held, replaced") << "held" << compressed << inUse;
    QTest::newRow("read-only, in place") << "read-only" << stored << readOnly;
    QTest::newRow("read-only, replaced") << "read-only" << compressed << readOnly;
    QTest::newRow("locked, replaced") << "locked" << compressed << "has held the file too long; nothing was saved";
  }
  void whatKeepsASaveOutOnWindowsIsNamed() {
    QFETCH(QString, how);
    QFETCH(QString, fixture);
    QFETCH(QString, message);
    const QString path = Path("kept-out.fc0");
    const QByteArray before = Fixture(fixture);
    WriteFile(path, before);
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE other = INVALID_HANDLE_VALUE;
    const auto release = qScopeGuard([&] {
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
      SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
      QFile::remove(path);
    });
    FailingDisk disk;
    if (how == "held") {
      other = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      QVERIFY(other != INVALID_HANDLE_VALUE);
    } else if (how == "locked") {
      other = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
      QVERIFY(other != INVALID_HANDLE_VALUE);
      OVERLAPPED where{}; // the save lock's byte
      where.Offset = 0xFFFFFFFE;
      where.OffsetHigh = 0x7FFFFFFF;
      QVERIFY(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where));
      disk.clockSpeed = 50; // the wait's 10 seconds in a fifth of one
    } else {
      QVERIFY(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    Harness harness;
    QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains(message), harness.reporter.Last().c_str());
    if (how == "held") { // nor can it be read
      StateSnapshot snapshot;
      QVERIFY(!harness.process.ReadSnapshot(path.toStdString(), &snapshot));
      QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains(message), harness.reporter.Last().c_str());
    }
    if (other != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(other, INVALID_HANDLE_VALUE));
    QCOMPARE(ReadFile(path), before);
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
  }
#endif

  // A name near the system's limit leaves room for the new file's name.
  void replaceWorksForALongName() {
    const QString path = Path(QString(240, QChar('s')) + ".fc0");
    WriteFile(path, Fixture("fceux/orlen2-test-compressed.fc0"));
    Harness harness;
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(RamOf(ReadFile(path)), Edited(RamOf(Fixture("fceux/orlen2-test-compressed.fc0"))));
    QFile::remove(path);
  }

  // Two long names that differ only at their end (RetroArch's slots, named
  // after a long game name) have hidden files of their own: a save of one
  // slot made while a save of the other is writing leaves the other's alone.
  void longNamesThatBeginAlikeKeepTheirOwnHiddenFiles() {
    const QString stem = Path("Orlen 2 - The Long Road Home to the Tower of Ages (Europe) (En,Fr,De,Es,It)");
    const QString slot1 = stem + ".state1";
    const QString slot2 = stem + ".state2";
    const QByteArray before = Fixture("fceux/orlen2-test-compressed.fc0");
    WriteFile(slot1, before);
    WriteFile(slot2, before);
    Harness other;
    bool saved = false;
    FailingDisk disk;
    disk.afterWrite = [&](int write) {
      // Slot 1's new file is written, not yet renamed: slot 2 is saved.
      if (write == 1) saved = other.process.SaveState(AllSet(), slot2.toStdString());
    };
    Harness harness;
    QVERIFY2(harness.process.SaveState(AllSet(), slot1.toStdString()), harness.reporter.Last().c_str());
    QVERIFY2(saved, other.reporter.Last().c_str());
    QCOMPARE(RamOf(ReadFile(slot1)), Edited(RamOf(before)));
    QCOMPARE(RamOf(ReadFile(slot2)), Edited(RamOf(before)));
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
    QFile::remove(slot1);
    QFile::remove(slot2);
  }

#ifndef _WIN32
  // A hidden file another save holds (one still writing its new file) is
  // not taken for a leftover of a killed save; a leftover is removed, by
  // the next save or the next open, so a player who never saves again
  // does not keep it.
  void aHiddenFileAnotherSaveHoldsStays_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("the next save") << true;
    QTest::newRow("the next open") << false;
  }
  void aHiddenFileAnotherSaveHoldsStays() {
    QFETCH(bool, save);
    const QString folder = Path(save ? "held-hidden-save" : "held-hidden-open");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    WriteFile(path, Fixture("fceux/orlen2-test-compressed.fc0"));
    const QString held = folder + "/.state.fc0.orlen2-held01";
    WriteFile(held, "being written");
    WriteFile(folder + "/.state.fc0.orlen2-left01", "left by a kill");
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto release = qScopeGuard([fd] { ::close(fd); });
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    Harness harness;
    if (save)
      QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString()), harness.reporter.Last().c_str());
    else
      QVERIFY(harness.process.SnapshotNow(path.toStdString()).has_value());
    QCOMPARE(FolderEntries(folder), (QStringList{".state.fc0.orlen2-held01", "state.fc0"}));
  }

  // A read never removes a running save's new file, even in the moment
  // after the save made it and before it marked it as held: while a save
  // of the file has its turn, its hidden files are its own to remove.
  void aReadLeavesTheFilesOfASaveUnderWay() {
    const QString folder = Path("save-under-way");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/state.fc0";
    WriteFile(path, Fixture("fceux/orlen2-test-compressed.fc0"));
    WriteFile(folder + "/.state.fc0.orlen2-new001", "just made, not yet held");
    Harness harness;
    {
      const orlen2::SaveTurn saving = orlen2::WaitForTurn(path.toStdString());
      QVERIFY(harness.process.SnapshotNow(path.toStdString()).has_value());
      QCOMPARE(FolderEntries(folder), (QStringList{".state.fc0.orlen2-new001", "state.fc0"}));
    }
    // The save is over (killed): what it left goes with the next read.
    QVERIFY(harness.process.SnapshotNow(path.toStdString()).has_value());
    QCOMPARE(FolderEntries(folder), (QStringList{"state.fc0"}));
  }

  // A save through one name marks its copy while a look through another
  // name reads the marker: the look finds the copy every time. A marker
  // rewritten in place was read empty now and then, taken for one whose
  // copy is gone and removed, and the copy was then no longer found.
  void aMarkerBeingWrittenIsNeverReadEmpty() {
    const QString folder = Path("marker-rewritten");
    QVERIFY(QDir().mkpath(folder));
    const std::filesystem::path copy = (folder + "/.state.fc0.orlen2.bak").toStdString();
    WriteFile(QString::fromStdString(copy.string()), "the old state");
    constexpr std::uint64_t kDevice = 0x0fab, kIndex = 0x1234567;
    orlen2::MarkCopy(kDevice, kIndex, copy);
    std::atomic<bool> done{false};
    std::thread marking([&] {
      while (!done) orlen2::MarkCopy(kDevice, kIndex, copy);
    });
    int missed = 0;
    for (int look = 0; look < 20000; ++look)
      if (orlen2::MarkedCopy(kDevice, kIndex) != copy) ++missed;
    done = true;
    marking.join();
    QCOMPARE(missed, 0);
    orlen2::UnmarkCopy(kDevice, kIndex);
    QVERIFY(!orlen2::MarkedCopy(kDevice, kIndex));
  }

  // A marking killed between its write and its rename leaves the marker's
  // text under `<marker>.<pid>`; the next marking removes it once that
  // process is gone, and leaves a live process's alone.
  void aKilledMarkingsLeftoverIsRemoved() {
    const QString folder = Path("marker-leftover");
    QVERIFY(QDir().mkpath(folder));
    const std::filesystem::path copy = (folder + "/.state.fc0.orlen2.bak").toStdString();
    WriteFile(QString::fromStdString(copy.string()), "the old state");
    const QString markers = qEnvironmentVariable("XDG_STATE_HOME") + "/orlen2/copies/";
    QVERIFY(QDir().mkpath(markers));
    const pid_t gone = ::fork(); // a process that has ended and been reaped
    if (gone == 0) ::_exit(0);
    QVERIFY(gone > 0);
    QCOMPARE(::waitpid(gone, nullptr, 0), gone);
    const QString left = markers + "f0b-7654321." + QString::number(gone);
    const QString live = markers + "f0b-7654321.1"; // init: always there
    WriteFile(left, "/killed");
    WriteFile(live, "/being written");
    orlen2::MarkCopy(0xf0b, 0x7654321, copy);
    QVERIFY(!QFile::exists(left));
    QVERIFY(QFile::exists(live));
    QCOMPARE(orlen2::MarkedCopy(0xf0b, 0x7654321), copy);
    orlen2::UnmarkCopy(0xf0b, 0x7654321);
    QFile::remove(live);
  }
#endif

  // A state kept plainly is changed in place when the bytes to change lie
  // within one disk sector, which the disk writes whole; otherwise the file
  // is written anew and renamed over the old one, as for compressed states.
  void saveCommitsInPlaceOnlyWithinOneSector_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("FCEUX stored: $0700-$0796 at 0x75D-0x7F3") << Fixture("fceux/orlen2-test-stored.fc0") << true;
    QTest::newRow("Nestopia: at 0x738-0x7CE") << Fixture("nestopia/orlen2-test.nst") << true;
    QTest::newRow("Nintendulator: at 0x722-0x7B8") << Fixture("nintendulator/orlen2-test.ns0") << true;
    const QByteArray plain = Fixture("mednafen/orlen2-test-plain.mca");
    QTest::newRow("Mednafen plain: at 0x882-0x918") << plain << true;
    // A preview of 1 x 78 pixels moves the RAM on by 234 bytes, to
    // 0x96C-0xA02: across the sector boundary at 0xA00.
    QByteArray moved = With(With(plain, 24, 1), 28, 78);
    moved.insert(32, QByteArray(234, '\0'));
    QTest::newRow("Mednafen plain: across 0xA00") << With(moved, 20, quint32(moved.size())) << false;
    QTest::newRow("FCEUX compressed") << Fixture("fceux/orlen2-test-compressed.fc0") << false;
    // RetroArch's other cores keep CPU RAM where $0700-$0796 straddles a sector.
    QTest::newRow("RetroArch FCEUmm plain: at 0x76D-0x803") << Fixture("retroarch-cores/fceumm-plain.state") << false;
    QTest::newRow("RetroArch QuickNES plain: at 0x7E8-0x87E")
        << Fixture("retroarch-cores/quicknes-plain.state") << false;
    QTest::newRow("RetroArch Mesen plain: at 0xDD5-0xE6B") << Fixture("retroarch-cores/mesen-plain.state") << false;
    QTest::newRow("VirtuaNES: at 0x7A0-0x836") << Fixture("virtuanes/orlen2-test.st0") << false;
    // A Famicom Disk System state's disk block gives no size; the walk goes
    // on past its two changed bytes.
    QTest::newRow("VirtuaNES with a disk block")
        << Fixture("virtuanes/orlen2-test.st0") + QByteArray("DISKDATA\0\0\x10\x02", 12) + Le32Bytes(0) + Le32Bytes(2) +
               RandomBytes(8, 4)
        << false;
  }
  void saveCommitsInPlaceOnlyWithinOneSector() {
    QFETCH(QByteArray, state);
    QFETCH(bool, inPlace);
    const QString path = Path("commit.state");
    const QByteArray before = state;
    WriteFile(path, before);
    const std::optional<quint64> old = FileIdentity(path);
    QVERIFY(old);
    Harness harness;
    StateSnapshot saved;
    QVERIFY2(harness.process.SaveState(AllSet(), path.toStdString(), FieldSelection().set(), nullptr, &saved),
             harness.reporter.Last().c_str());
    QCOMPARE(FileIdentity(path) == old, inPlace);
    QCOMPARE(RamOf(ReadFile(path)), Edited(RamOf(before)));
    if (Locate(before).located->inPlace) QCOMPARE(Differences(before, ReadFile(path)).size(), std::size_t(25));
    // What the save says the file holds is what a read finds.
    const std::optional<StateSnapshot> read = harness.process.SnapshotNow(path.toStdString());
    QVERIFY(read);
    QVERIFY(*read == saved);
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
  }
};

QTEST_GUILESS_MAIN(TestBinaryFile)
#include "test_binary_file.moc"
