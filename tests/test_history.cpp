// The history of saves: the state each save replaces is kept whole, within
// its bounds, through kills and failing disks; an undo is a save of an
// earlier version, never over an emulator's later save unasked; a damaged
// version is never written back; another file's past is never offered.
#include "failing_disk.h"
#include "state/process.h"
#include "state_support.h"
#include "support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace testing;

namespace {

FakeFields Lives(int lives) {
  FakeFields fields;
  fields.texts[orlen2::NumericField::Lives] = std::to_string(lives);
  return fields;
}

const orlen2::FieldSelection kLivesOnly = orlen2::FieldSelection().set(std::size_t(orlen2::NumericField::Lives));

} // namespace

class TestHistory : public QObject, public ScratchFolder {
  Q_OBJECT

  FakeBusy busy_;
  int made_ = 0;

  // A state file of its own, and a history folder of its own.
  struct Case {
    std::string file;
    std::optional<orlen2::HistoryStore> store;
    orlen2::Process process;
    explicit Case(orlen2::BusyIndicator& busy) : process(busy) {}
  };
  std::unique_ptr<Case> NewCase(const QString& fixture, orlen2::HistoryLimits limits = {}) {
    auto made = std::make_unique<Case>(busy_);
    const QString folder = Path(QString("case-%1").arg(++made_));
    QDir().mkpath(folder);
    const QString name = folder + "/" + QFileInfo(fixture).fileName();
    WriteFile(name, FixtureFile(fixture));
    made->file = name.toStdString();
    made->store.emplace((folder + "/history").toStdString(), limits);
    made->process.KeepHistory(&*made->store, "orlen2-state");
    return made;
  }
  QByteArray Bytes(const Case& c) const { return ReadFile(QString::fromStdString(c.file)); }
  std::vector<orlen2::Version> Versions(Case& c) {
    std::vector<orlen2::Version> versions;
    if (!c.process.History(c.file, &versions)) qFatal("history failed");
    return versions;
  }

private slots:
  // Each save keeps what it replaced; undo goes back a save at a time, to
  // the bytes first read (a digest compared), and is itself undone by --to.
  void undoGoesBackOneSaveAtATime_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("FCEUX compressed: a new file each save") << "fceux/orlen2-test-compressed.fc0";
    QTest::newRow("Mednafen plain: changed in place") << "mednafen/orlen2-test-plain.mca";
  }
  void undoGoesBackOneSaveAtATime() {
    QFETCH(QString, fixture);
    auto c = NewCase(fixture);
    const QByteArray first = Bytes(*c);
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    const QByteArray five = Bytes(*c);
    QVERIFY(c->process.SaveState(Lives(6), c->file, kLivesOnly));
    const QByteArray six = Bytes(*c);
    QCOMPARE(Versions(*c).size(), std::size_t(2));

    orlen2::Version brought;
    QVERIFY(c->process.UndoSave(c->file, std::nullopt, false, nullptr, &brought));
    QCOMPARE(brought.number, 1);
    QCOMPARE(Bytes(*c), five);
    QVERIFY(c->process.UndoSave(c->file, std::nullopt, false, nullptr, &brought));
    QCOMPARE(brought.number, 3);
    QCOMPARE(orlen2::DigestOf(ToBytes(Bytes(*c))), orlen2::DigestOf(ToBytes(first)));
    const orlen2::Result none = c->process.UndoSave(c->file, std::nullopt, false);
    QVERIFY(!none);
    QCOMPARE(none.failure().Told(), std::string("There is no earlier save of this state to take back; it was not "
                                                "changed"));
    QCOMPARE(Bytes(*c), first);
    // The versions the undos replaced are there to bring back.
    const std::vector<orlen2::Version> versions = Versions(*c);
    QCOMPARE(versions.size(), std::size_t(4));
    QCOMPARE(versions[1].values.numbers[0], 6); // what the first undo replaced
    QVERIFY(c->process.UndoSave(c->file, 2, false));
    QCOMPARE(Bytes(*c), six);
  }

  // The oldest versions go first: a thousand saves leave the count set for
  // a state, and a total of bytes over all states is kept to.
  void aThousandSavesKeepTheBounds() {
    orlen2::HistoryLimits limits;
    limits.perState = 100;
    auto c = NewCase("nestopia/orlen2-test.nst", limits);
    for (int save = 0; save < 1000; ++save) QVERIFY(c->process.SaveState(Lives(save % 10), c->file, kLivesOnly));
    std::vector<orlen2::Version> versions = Versions(*c);
    QCOMPARE(versions.size(), std::size_t(100));
    QCOMPARE(versions.front().values.numbers[0], 8); // the state the last save (9) replaced
    QCOMPARE(versions.back().values.numbers[0], 9);  // save 900 replaced save 899's 9

    const std::uint64_t size = std::uint64_t(Bytes(*c).size());
    limits.total = 10 * size + 5000; // ten versions and their headers
    auto small = NewCase("nestopia/orlen2-test.nst", limits);
    for (int save = 0; save < 50; ++save) QVERIFY(small->process.SaveState(Lives(save % 10), small->file, kLivesOnly));
    versions = Versions(*small);
    QVERIFY2(versions.size() >= 9 && versions.size() <= 10, qPrintable(QString::number(versions.size())));
    QCOMPARE(versions.front().values.numbers[0], 8);
  }

  // A kill at any write of a save with history leaves the state old or new
  // and the history with the version whole or without it; a failing write
  // anywhere either fails the save, the file and history as they were, or
  // saves it, the version kept or the player told it was not.
  void killsAndFailuresLeaveStateAndHistoryWhole_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("kill");
    for (const bool kill : {true, false}) {
      const char* how = kill ? "killed" : "failing";
      QTest::newRow(qPrintable(QString("%1: FCEUX compressed").arg(how))) << "fceux/orlen2-test-compressed.fc0" << kill;
      QTest::newRow(qPrintable(QString("%1: Nestopia in place").arg(how))) << "nestopia/orlen2-test.nst" << kill;
    }
  }
  void killsAndFailuresLeaveStateAndHistoryWhole() {
    QFETCH(QString, fixture);
    QFETCH(bool, kill);
    auto undisturbed = NewCase(fixture);
    QVERIFY(undisturbed->process.SaveState(Lives(9), undisturbed->file, kLivesOnly));
    const QByteArray saved = Bytes(*undisturbed);
    for (int at = 1;; ++at) {
      auto c = NewCase(fixture);
      const QByteArray old = Bytes(*c);
      orlen2::Result result;
      int tried = 0;
      {
        FailingDisk disk;
        (kill ? disk.killAtWrite : disk.failWrite) = at;
        const orlen2::UseFileCalls use(disk);
        result = c->process.SaveState(Lives(9), c->file, kLivesOnly);
        tried = disk.WritesTried();
      }
      const QByteArray now = Bytes(*c);
      const std::vector<orlen2::HistoryEntry> kept = c->store->Entries(orlen2::HistoryStore::FullName(c->file));
      const std::string where = "write " + std::to_string(at);
      QVERIFY2(now == old || now == saved, where.c_str());
      QVERIFY2(kept.size() <= 1, where.c_str());
      for (const orlen2::HistoryEntry& entry : kept) {
        QVERIFY2(!entry.damaged, where.c_str());
        QCOMPARE(FromBytes(c->store->Read(entry.file, entry.id)), old);
      }
      if (!kill) {
        const std::vector<orlen2::Notice> notices = c->process.TakeNotices();
        const bool told =
            notices.size() == 1 && notices[0].text.find("could not be kept in the history") != std::string::npos;
        if (!result) {
          QVERIFY2(now == old, where.c_str());
          QVERIFY2(kept.empty(), where.c_str());
        } else {
          QVERIFY2(now == saved, where.c_str());
          QVERIFY2(kept.size() == 1 || told, where.c_str());
        }
      }
      if (tried < at) break; // the save made fewer writes: every one was tried
      QVERIFY(at < 50);
    }
  }

#ifndef _WIN32
  // A save killed while it wrote its version leaves it under its new name;
  // the next save removes it once that process is gone, never a live one's.
  void aKilledSavesHalfVersionIsRemoved() {
    auto c = NewCase("nestopia/orlen2-test.nst");
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    QDirIterator found(QString::fromStdString(c->store->Folder().string()), {"*.version"}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY(found.hasNext());
    const QString folder = QFileInfo(found.next()).absolutePath();
    const pid_t gone = ::fork(); // a process that has ended and been reaped
    if (gone == 0) ::_exit(0);
    QVERIFY(gone > 0);
    QCOMPARE(::waitpid(gone, nullptr, 0), gone);
    const QString left = folder + QString("/00000000000000000001-%1-0.version.new").arg(gone);
    const QString live = folder + QString("/00000000000000000001-%1-0.version.new").arg(::getpid());
    WriteFile(left, "orlen2 history 1\nfile: half");
    WriteFile(live, "orlen2 history 1\nfile: being written");
    QVERIFY(c->process.SaveState(Lives(6), c->file, kLivesOnly));
    QVERIFY(!QFile::exists(left));
    QVERIFY(QFile::exists(live));
    QCOMPARE(Versions(*c).size(), std::size_t(2));
  }
#endif

  // Where no version can be kept (the history's folder cannot be made),
  // the save goes on and the player is told so, in those words.
  void aHistoryThatCannotBeWrittenIsSaidAndTheSaveGoesOn() {
    auto c = NewCase("nestopia/orlen2-test.nst");
    WriteFile(QString::fromStdString(c->store->Folder().string()), "a file where the folder would be");
    QVERIFY(c->process.SaveState(Lives(4), c->file, kLivesOnly));
    QCOMPARE(int(c->process.SnapshotNow(c->file)->At(0x700)), 4);
    const std::vector<orlen2::Notice> notices = c->process.TakeNotices();
    QCOMPARE(notices.size(), std::size_t(1));
    QVERIFY2(notices[0].text.find("could not be kept in the history") != std::string::npos &&
                 notices[0].text.find("so it was saved without it: this save cannot be taken back") !=
                     std::string::npos,
             notices[0].text.c_str());
  }

  // An emulator's save after ours is not undone unless asked for; with the
  // word, it is, and the emulator's state is kept in the history.
  void undoNeverGoesOverAnEmulatorsSaveUnasked() {
    auto c = NewCase("fceux/orlen2-test-compressed.fc0");
    const QByteArray first = Bytes(*c);
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    const QByteArray emulators = FixtureFile("fceux/orlen2-test-stored.fc0");
    QFile file(QString::fromStdString(c->file));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate)); // as FCEUX saves: the same file rewritten
    file.write(emulators);
    file.close();
    bool changed = false;
    const orlen2::Result refused = c->process.UndoSave(c->file, std::nullopt, false, &changed);
    QVERIFY(!refused);
    QVERIFY(changed);
    QCOMPARE(Bytes(*c), emulators);
    QVERIFY(c->process.UndoSave(c->file, std::nullopt, true, &changed));
    QCOMPARE(Bytes(*c), first);
    const std::vector<orlen2::Version> versions = Versions(*c);
    QCOMPARE(FromBytes(c->store->Read(versions[0].entry.file, versions[0].entry.id)), emulators);
  }

  // A damaged version is shown as damaged and never written back.
  void aDamagedVersionIsNeverWrittenBack() {
    auto c = NewCase("nestopia/orlen2-test.nst");
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    const QByteArray saved = Bytes(*c);
    const std::vector<orlen2::Version> versions = Versions(*c);
    QCOMPARE(versions.size(), std::size_t(1));
    QDirIterator found(QString::fromStdString(c->store->Folder().string()), {"*.version"}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY(found.hasNext());
    const QString entry = found.next();
    QByteArray bytes = ReadFile(entry);
    bytes[bytes.size() - 100] = char(bytes[bytes.size() - 100] ^ 0x40); // one bit of the state's own bytes
    WriteFile(entry, bytes);
    const std::vector<orlen2::Version> after = Versions(*c);
    QCOMPARE(after.size(), std::size_t(1));
    QVERIFY(after[0].entry.damaged);
    const orlen2::Result refused = c->process.UndoSave(c->file, 1, false);
    QVERIFY(!refused);
    QCOMPARE(refused.failure().Told(), std::string("Version 1 is damaged, so it cannot be brought back; it was not "
                                                   "changed"));
    QCOMPARE(Bytes(*c), saved);
  }

  // A file put in the name's place is another file: the versions of the
  // one before are not offered as its past.
  void anotherFilesPastIsNotOffered() {
    auto c = NewCase("nestopia/orlen2-test.nst");
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    QCOMPARE(Versions(*c).size(), std::size_t(1));
    const QString other = QString::fromStdString(c->file) + ".other";
    WriteFile(other, FixtureFile("nestopia/orlen2-test.nst")); // made while the first is there: its own index
    std::error_code renamed;
    std::filesystem::rename(other.toStdString(), c->file, renamed);
    QVERIFY(!renamed);
    QCOMPARE(Versions(*c).size(), std::size_t(0));
    QVERIFY(!c->process.UndoSave(c->file, std::nullopt, false));
  }

  // Two saves at once keep two versions.
  void twoSavesAtOnceKeepTwoVersions() {
    auto c = NewCase("nestopia/orlen2-test.nst");
    FakeBusy otherBusy;
    orlen2::Process other(otherBusy);
    other.KeepHistory(&*c->store, "editor");
    std::atomic<bool> go{false};
    bool savedThere = false;
    std::thread there([&] {
      while (!go) std::this_thread::yield();
      savedThere = static_cast<bool>(other.SaveState(Lives(7), c->file, kLivesOnly));
    });
    go = true;
    const bool savedHere = static_cast<bool>(c->process.SaveState(Lives(8), c->file, kLivesOnly));
    there.join();
    QVERIFY(savedHere && savedThere);
    QCOMPARE(Versions(*c).size(), std::size_t(2));
  }

  // A save that keeps no version (--no-history, the window's setting off)
  // still tells the history which file it left: a state written anew keeps
  // its earlier versions offered, and undo, asked, goes back over it too.
  void aSaveWithoutAVersionKeepsThePastOffered() {
    auto c = NewCase("fceux/orlen2-test-compressed.fc0"); // each save a new file
    const QByteArray first = Bytes(*c);
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    c->process.KeepHistory(&*c->store, "orlen2-state", false);
    QVERIFY(c->process.SaveState(Lives(6), c->file, kLivesOnly));
    QCOMPARE(Versions(*c).size(), std::size_t(1));
    // The save kept nothing to say it was ours: the undo asks first.
    bool changed = false;
    QVERIFY(!c->process.UndoSave(c->file, std::nullopt, false, &changed));
    QVERIFY(changed);
    QVERIFY(c->process.UndoSave(c->file, std::nullopt, true, &changed));
    QCOMPARE(Bytes(*c), first);
  }

  // restore keeps the file as an interrupted save tore it before the old
  // state goes back over it, so the put-back too can be taken back.
  void restoreKeepsTheTornFileFirst() {
    auto c = NewCase("fceux/orlen2-test-compressed.fc0");
    const QByteArray before = Bytes(*c);
    std::error_code linked;
    std::filesystem::create_hard_link(c->file, c->file + ".other.fc0", linked); // rewritten behind a copy
    QVERIFY(!linked);
    FakeBusy busy;
    orlen2::Process keepingNone(busy);
    {
      FailingDisk disk;
      disk.killAtWrite = 2; // the rewrite's write, half of it
      const orlen2::UseFileCalls use(disk);
      QVERIFY(!keepingNone.SaveState(AllSet(), c->file));
    }
    const QByteArray torn = Bytes(*c);
    QVERIFY(torn != before);
    orlen2::Restored done = orlen2::Restored::KeptApart;
    std::string keptAs;
    QVERIFY(c->process.RestoreInterruptedSave(c->file, &done, &keptAs));
    QCOMPARE(int(done), int(orlen2::Restored::PutBack));
    QCOMPARE(Bytes(*c), before);
    const std::vector<orlen2::Version> versions = Versions(*c);
    QCOMPARE(versions.size(), std::size_t(1));
    QCOMPARE(FromBytes(c->store->Read(versions[0].entry.file, versions[0].entry.id)), torn);
  }

  // Without a store nothing is kept, and nothing can be taken back.
  void noHistoryKeepsNothing() {
    auto c = NewCase("nestopia/orlen2-test.nst");
    c->process.KeepHistory(nullptr, {});
    QVERIFY(c->process.SaveState(Lives(5), c->file, kLivesOnly));
    QVERIFY(!QDir(QString::fromStdString(c->store->Folder().string())).exists());
    const orlen2::Result refused = c->process.UndoSave(c->file, std::nullopt, false);
    QVERIFY(!refused);
    QCOMPARE(refused.failure().Told(), std::string("No history is kept, so no save can be taken back; it was not "
                                                   "changed"));
  }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
