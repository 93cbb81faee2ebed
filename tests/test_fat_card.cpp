// Saves on a FAT memory card (a Steam Deck's or a handheld's), whose clock
// stamps a file to two seconds and has no change time of its own: a rewrite
// by another program within one tick keeps the file's size and both times.
// The changed-since-open check and the last look must see it all the same.
// The card is an image in a scratch folder, mounted through FUSE (fusefat),
// as this machine's kernel may have no vfat of its own. A FUSE mount is also
// where the system grants no write lease, so nothing keeps an emulator out
// of a file while it is saved: such a save waits for the player's leave.
#include "state/field_map.h"
#include "state/process.h"
#include "state_support.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orlen2;
using namespace testing;

namespace {

struct Stamps {
  struct timespec modified {};
  struct timespec changed {};
  off_t size = 0;
  bool operator==(const Stamps& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};
Stamps StampsOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {st.st_mtim, st.st_ctim, st.st_size};
}

// Another program's save: one byte of the file written in place.
bool WriteByteAt(const QString& path, qint64 offset, char value) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, &value, 1, offset) == 1 && ::fsync(fd) == 0;
  return ::close(fd) == 0 && written;
}

bool Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
             process.readAllStandardError().constData());
    return false;
  }
  return true;
}

} // namespace

class TestFatCard : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("mounting a FAT image needs root (FUSE through /dev/fuse)");
    const QString mkfs = QStandardPaths::findExecutable("mkfs.vfat", {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString fusefat = QStandardPaths::findExecutable("fusefat");
    if (mkfs.isEmpty() || fusefat.isEmpty()) QSKIP("needs mkfs.vfat (dosfstools) and fusefat (fusefat)");
    if (!QFile::exists("/dev/fuse")) QSKIP("this machine has no /dev/fuse");
    const QString image = Path("card.img");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    file.close();
    card_ = Path("card");
    QVERIFY(QDir().mkpath(card_));
    QVERIFY(Run(mkfs, {image}));
    QVERIFY(Run(fusefat, {"-o", "rw+", image, card_}));
    mounted_ = true;
  }
  void cleanupTestCase() {
    if (mounted_) Run("umount", {card_});
  }

  // A save where no lease keeps other programs out writes nothing and says
  // so (for the window to ask, for the tool to want --force) until the
  // player allows it; then a state kept plainly in its file gets only the
  // bytes of the values, in place, and a compressed one is replaced whole.
  void anUnguardedSaveWaitsToBeAllowed_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("throughTheTool");
    QTest::newRow("FCEUX stored, the save") << "fceux/orlen2-test-stored.fc0" << false;
    QTest::newRow("Mednafen plain, the save") << "mednafen/orlen2-test-plain.mca" << false;
    QTest::newRow("Mednafen gzip, the save") << "mednafen/orlen2-test-gzip.mc0" << false;
    QTest::newRow("FCEUX stored, orlen2-state") << "fceux/orlen2-test-stored.fc0" << true;
    QTest::newRow("Mednafen gzip, orlen2-state") << "mednafen/orlen2-test-gzip.mc0" << true;
  }
  void anUnguardedSaveWaitsToBeAllowed() {
    QFETCH(QString, fixture);
    QFETCH(bool, throughTheTool);
    const QByteArray before = FixtureFile(fixture);
    const QString name = QString::number(++cases_) + "-" + QFileInfo(fixture).fileName();
    const QString path = card_ + "/" + name;
    WriteFile(path, before);
    const auto save = [&](bool allowed) {
      if (throughTheTool) {
        QProcess tool;
        QStringList arguments{"set", path, "--lives", "7", "--all-items"};
        if (allowed) arguments << "--force";
        tool.start(ORLEN2_STATE_BIN, arguments);
        if (!tool.waitForFinished(30000)) return QString("the tool did not end");
        const QString said = QString::fromUtf8(tool.readAllStandardError());
        return tool.exitCode() == 0 ? QString() : said.isEmpty() ? QString("failed without a word") : said;
      }
      Harness harness;
      if (allowed) harness.process.AllowUnguardedSave(path.toStdString());
      if (harness.process.SaveState(AllSet(), path.toStdString())) return QString();
      const Failure& failure = harness.reporter.failures.back();
      return QString::fromStdString(failure.Told()) + (failure.unguarded ? " [unguarded]" : "");
    };

    const QString refused = save(false);
    QVERIFY2(refused.contains("network or shared drive") && refused.contains("nothing was written"),
             qPrintable(refused));
    QVERIFY2(refused.contains(throughTheTool ? "--force" : "[unguarded]"), qPrintable(refused));
    QCOMPARE(ReadFile(path), before);
    QCOMPARE(FolderEntries(card_), (QStringList{name}));

    const QString allowed = save(true);
    QVERIFY2(allowed.isEmpty(), qPrintable(allowed));
    const QByteArray after = ReadFile(path);
    QVERIFY(after != before);
    const Read read = Locate(before, name.toStdString());
    QVERIFY2(read.located, read.refusal.c_str());
    if (read.located->inPlace) {
      QCOMPARE(after.size(), before.size());
      for (int at = 0; at < after.size(); ++at) {
        if (after[at] == before[at]) continue;
        const qint64 address = at - qint64(read.located->ramOffset);
        const bool ofAValue = std::any_of(kFieldMap.begin(), kFieldMap.end(), [&](const MapEntry& entry) {
          return address >= entry.address && address < entry.address + entry.width;
        });
        QVERIFY2(ofAValue, qPrintable(QString("offset %1 is no value's byte, and changed").arg(at)));
      }
    }
    QCOMPARE(FolderEntries(card_), (QStringList{name}));
    QVERIFY(QFile::remove(path));
  }

  // A card has no hard links, so a file kept apart there is renamed: never
  // over a file kept apart before. Here another program's save, parked by
  // a save killed part-way, is found by an Open beside an earlier kept one.
  void keepingApartNeverReplacesAKeptFile() {
    const QString stem = QString::number(++cases_) + "-slot";
    const QString path = card_ + "/" + stem + ".fc0";
    const QByteArray state = FixtureFile("fceux/orlen2-test-stored.fc0");
    WriteFile(path, state);
    WriteFile(card_ + "/" + stem + "-kept.fc0", "kept earlier");
    QVERIFY(!ParkSave(card_, stem + ".fc0", "another program's save").isEmpty());

    Harness harness;
    FakeFields fields;
    QVERIFY2(harness.process.LoadState(fields, path.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(int(harness.process.TakeNotices().size()), 1);
    QCOMPARE(ReadFile(card_ + "/" + stem + "-kept.fc0"), QByteArray("kept earlier"));
    QCOMPARE(ReadFile(card_ + "/" + stem + "-kept2.fc0"), QByteArray("another program's save"));
    QCOMPARE(ReadFile(path), state);
    QCOMPARE(FolderEntries(card_), (QStringList{stem + "-kept.fc0", stem + "-kept2.fc0", stem + ".fc0"}));
    for (const QString& name : FolderEntries(card_)) QVERIFY(QFile::remove(card_ + "/" + name));
  }

  // The emulator writes its slot again within the tick: RAM $0010 (the game
  // moved on), the values as they were. "open": between the editor's Open
  // and its Save; "save": during the save, right after its first write.
  void aRewriteWithinOneTickIsSeen_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("when");
    QTest::newRow("since the open: FCEUX stored, changed in place") << "fceux/orlen2-test-stored.fc0"
                                                                    << "open";
    QTest::newRow("since the open: RetroArch FCEUmm plain, replaced") << "retroarch-cores/fceumm-plain.state"
                                                                      << "open";
    QTest::newRow("at the last look: RetroArch FCEUmm plain") << "retroarch-cores/fceumm-plain.state"
                                                              << "save";
  }
  void aRewriteWithinOneTickIsSeen() {
    QFETCH(QString, fixture);
    QFETCH(QString, when);
    const QByteArray before = FixtureFile(fixture);
    // A name of its own for each case: the FUSE driver's view of a file
    // renamed over may lag behind a rewrite of the same name.
    const QString name = QString::number(++cases_) + "-" + QFileInfo(fixture).fileName();
    const QString path = card_ + "/" + name;
    const Read read = Locate(before, name.toStdString());
    QVERIFY2(read.located && read.located->inPlace, read.refusal.c_str());
    const qint64 at = qint64(read.located->ramOffset) + 0x10;
    QByteArray rewritten = before;
    rewritten[at] = char(~rewritten[at]);

    // A tick may end in the middle of a round; the round is taken again
    // then, as it would test only what a fine clock shows.
    for (int round = 0; round < 5; ++round) {
      WriteFile(path, before);
      Harness harness;
      harness.process.AllowUnguardedSave(path.toStdString()); // as a player who said Yes
      bool tookOneTick = false;
      bool saved = false;
      if (when == "open") {
        const std::optional<StateSnapshot> opened = harness.process.SnapshotNow(path.toStdString());
        QVERIFY(opened);
        const Stamps looked = StampsOf(path);
        QVERIFY(WriteByteAt(path, at, rewritten[at]));
        tookOneTick = StampsOf(path) == looked;
        bool changed = false;
        saved = harness.process.SaveState(AllSet(), path.toStdString(), FieldSelection().set(), nullptr, nullptr,
                                          &*opened, &changed);
        if (tookOneTick) QVERIFY(changed);
      } else {
        const Stamps looked = StampsOf(path);
        FailingDisk disk;
        disk.afterWrite = [&](int write) {
          if (write != 1) return;
          QVERIFY(WriteByteAt(path, at, rewritten[at]));
          tookOneTick = StampsOf(path) == looked;
        };
        saved = harness.process.SaveState(AllSet(), path.toStdString());
      }
      if (!tookOneTick) continue;
      if (saved && when == "save") {
        // Changed in place, the values' bytes only: the other program's
        // byte, written meanwhile, is still there.
        QCOMPARE(ReadFile(path)[int(at)], rewritten[int(at)]);
        QCOMPARE(FolderEntries(card_), (QStringList{name}));
        QVERIFY(QFile::remove(path));
        return;
      }
      QVERIFY2(!saved, "the other program's save was written over");
      QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("changed since it was read") ||
                   QString::fromStdString(harness.reporter.Last()).contains("Another program wrote the file"),
               harness.reporter.Last().c_str());
      QCOMPARE(ReadFile(path), rewritten);
      QCOMPARE(FolderEntries(card_), (QStringList{name}));
      QVERIFY(QFile::remove(path));
      return;
    }
    QFAIL("no round kept the rewrite within one tick of the card's clock");
  }

private:
  QString card_;
  bool mounted_ = false;
  int cases_ = 0;
};

QTEST_GUILESS_MAIN(TestFatCard)
#include "test_fat_card.moc"
