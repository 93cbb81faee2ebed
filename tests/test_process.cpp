// Loading and saving on real files in a temporary folder, with a fake
// editor field set.
#include "state/process.h"
#include "support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace orlen2;
using namespace testing;

namespace {

// Field texts and the bytes they save as.
const std::map<NumericField, std::string> kTexts{
    {NumericField::Lives, "7"},       {NumericField::Magic, "200"},         {NumericField::Life, "7.5"},
    {NumericField::Sword, "3"},       {NumericField::MagicLevel, "4"},      {NumericField::LifeLevel, "5"},
    {NumericField::LifePotions, "6"}, {NumericField::MagicContainers, "x"},
};
const std::map<int, int> kSavedBytes{{kRam + 0x700, 7}, {kRam + 0x773, 200}, {kRam + 0x774, 8}, {kRam + 0x777, 3},
                                     {kRam + 0x778, 4}, {kRam + 0x779, 5},   {kRam + 0x783, 6}, {kRam + 0x784, 0}};

// How many files the process has open.
int OpenDescriptors() { return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size()); }

// Watches the pointer while the procedures touch the fields.
class WatchedFields : public FakeFields {
public:
  explicit WatchedFields(const FakeBusy& busy) : busy_(busy) {}
  mutable bool idleAccess = false; // a field was touched with the pointer not busy
  std::string FieldText(NumericField field) const override {
    idleAccess |= !busy_.busy;
    return FakeFields::FieldText(field);
  }
  void SetFieldText(NumericField field, const std::string& text) override {
    idleAccess |= !busy_.busy;
    FakeFields::SetFieldText(field, text);
  }

private:
  const FakeBusy& busy_;
};

} // namespace

class TestProcess : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  void saveTouchesOnlyTheMap_data() {
    QTest::addColumn<bool>("spells");
    QTest::addColumn<bool>("items");
    QTest::addColumn<bool>("thrust");
    QTest::addColumn<int>("size");
    int seed = 0;
    for (int size : {kRam + 0x797, 16384})
      for (bool spells : {false, true})
        for (bool items : {false, true})
          for (bool thrust : {false, true})
            QTest::addRow("spells=%d items=%d thrust=%d size=%d #%d", spells, items, thrust, size, ++seed)
                << spells << items << thrust << size;
  }
  void saveTouchesOnlyTheMap() {
    QFETCH(bool, spells);
    QFETCH(bool, items);
    QFETCH(bool, thrust);
    QFETCH(int, size);
    const QString path = Path("save.st0");
    const QByteArray before = RandomBytes(size, quint32(size + spells * 2 + items * 4 + thrust * 8));
    WriteFile(path, before);

    Harness harness;
    auto& [busy, reporter, process] = harness;
    WatchedFields fields(busy);
    fields.texts = kTexts;
    if (spells) fields.spells = "Have all Spells    ON ";
    if (items) fields.items = "Have all Items     ON ";
    fields.thrust = thrust ? 1 : 0;

    QVERIFY(process.SaveState(fields, path.toStdString()));
    QVERIFY2(reporter.failures.empty(), reporter.Last().c_str());
    QVERIFY(!busy.busy);
    QVERIFY(!fields.idleAccess);

    const QByteArray after = ReadFile(path);
    QCOMPARE(after.size(), before.size());
    std::map<int, int> expected = kSavedBytes;
    if (spells)
      for (int p = kRam + 0x77B; p <= kRam + 0x782; ++p) expected[p] = 1;
    if (items)
      for (int p = kRam + 0x785; p <= kRam + 0x78C; ++p) expected[p] = 1;
    if (thrust) expected[kRam + 0x796] = 20;
    for (const auto& [position, value] : expected) QCOMPARE(int(ByteAt(after, position)), value);
    for (int position : Differences(before, after))
      QVERIFY2(expected.count(position), qPrintable(QString("byte %1 changed").arg(position)));
  }

  void saveWritesOnlyTheSelectedFields() {
    // Fields left out are neither converted nor written: their texts here
    // would refuse a full save.
    const QString path = Path("selected.st0");
    const QByteArray before = RandomBytes(10240, 21);
    WriteFile(path, before);
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    for (const auto& [field, text] : kTexts) fields.texts[field] = "-5";
    fields.texts[NumericField::Sword] = "7";
    fields.texts[NumericField::MagicContainers] = "2";
    fields.thrust = 1;
    FieldSelection selected;
    selected.set(std::size_t(NumericField::Sword)).set(std::size_t(NumericField::MagicContainers));
    QVERIFY2(process.SaveState(fields, path.toStdString(), selected), reporter.Last().c_str());
    const QByteArray after = ReadFile(path);
    std::vector<int> expected;
    for (int position : {kRam + 0x777, kRam + 0x784, kRam + 0x796})
      if (ByteAt(before, position) != ByteAt(after, position)) expected.push_back(position);
    QCOMPARE(Differences(before, after), expected);
    QCOMPARE(int(ByteAt(after, kRam + 0x777)), 7);
    QCOMPARE(int(ByteAt(after, kRam + 0x784)), 2);
    QCOMPARE(int(ByteAt(after, kRam + 0x796)), 20);
  }

  void onlyACheckedThrustWritesTheMarker_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("written");
    QTest::newRow("unchecked") << 0 << false;
    QTest::newRow("checked") << 1 << true;
    QTest::newRow("2 is not checked") << 2 << false;
    QTest::newRow("-1 is not checked") << -1 << false;
  }
  void onlyACheckedThrustWritesTheMarker() {
    QFETCH(int, state);
    QFETCH(bool, written);
    const QString path = Path("thrust.st0");
    QByteArray before = RandomBytes(10240, 31);
    SetByte(before, kRam + 0x796, 7);
    WriteFile(path, before);
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    fields.thrust = state;
    QVERIFY(process.SaveState(fields, path.toStdString()));
    QCOMPARE(int(ByteAt(ReadFile(path), kRam + 0x796)), written ? 20 : 7);
  }

  void loadReadsTheFieldBytes() {
    const QString path = Path("load.st1");
    QByteArray bytes = RandomBytes(12000, 7);
    const std::map<int, int> stored{{kRam + 0x700, 3},   {kRam + 0x773, 200}, {kRam + 0x774, 0}, {kRam + 0x777, 9},
                                    {kRam + 0x778, 255}, {kRam + 0x779, 12},  {kRam + 0x783, 8}, {kRam + 0x784, 1}};
    for (const auto& [position, value] : stored) SetByte(bytes, position, value);
    WriteFile(path, bytes);

    Harness harness;
    auto& [busy, reporter, process] = harness;
    WatchedFields fields(busy);
    fields.spells = "odd caption";
    QVERIFY(process.LoadState(fields, path.toStdString()));
    QVERIFY(reporter.failures.empty());

    const std::map<NumericField, std::string> expected{
        {NumericField::Lives, "3"},       {NumericField::Magic, "200"},         {NumericField::Life, "0"},
        {NumericField::Sword, "9"},       {NumericField::MagicLevel, "255"},    {NumericField::LifeLevel, "12"},
        {NumericField::LifePotions, "8"}, {NumericField::MagicContainers, "1"},
    };
    QVERIFY(fields.texts == expected);
    QCOMPARE(fields.spells, std::string("odd caption")); // toggles are not read
    QCOMPARE(ReadFile(path), bytes);
    QVERIFY(!busy.busy);
    QVERIFY(busy.changes > 0);
    QVERIFY(!fields.idleAccess);
  }

  void loadThenSaveKeepsAFittingFile() {
    const QString path = Path("roundtrip.st2");
    QByteArray bytes = RandomBytes(10200, 11);
    for (int position : {kRam + 0x700, kRam + 0x777, kRam + 0x778, kRam + 0x779, kRam + 0x783, kRam + 0x784})
      SetByte(bytes, position, 5);
    WriteFile(path, bytes);
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    QVERIFY(process.LoadState(fields, path.toStdString()));
    QVERIFY(process.SaveState(fields, path.toStdString()));
    QCOMPARE(ReadFile(path), bytes);
  }

  // A state of 10,128 bytes opens (its fields end at $0784) but ends before
  // the Thrust marker: a save with the marker is refused, naming it, and
  // changes nothing; the same save without it goes through.
  void aStateShortOfTheMarkerSavesWithoutIt() {
    const QString path = Path("short-of-thrust.st0");
    const QByteArray before = RandomBytes(kRam + 0x790, 9);
    WriteFile(path, before);
    Harness harness;
    FakeFields fields;
    QVERIFY2(harness.process.LoadState(fields, path.toStdString()), harness.reporter.Last().c_str());
    fields.texts[NumericField::Lives] = "3";
    fields.thrust = 1;
    QVERIFY(!harness.process.SaveState(fields, path.toStdString()));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("too short to hold the Thrust marker"),
             harness.reporter.Last().c_str());
    QCOMPARE(ReadFile(path), before);
    fields.thrust = 0;
    QVERIFY2(harness.process.SaveState(fields, path.toStdString()), harness.reporter.Last().c_str());
    QCOMPARE(int(ByteAt(ReadFile(path), kRam + 0x700)), 3);
  }

  // Every refusal and failure: a message, the file as it was, no field
  // changed, the pointer off.
  void failuresChangeNothing_data() {
    QTest::addColumn<QString>("kind");   // how the name is prepared
    QTest::addColumn<bool>("save");      // save, or load
    QTest::addColumn<QString>("reason"); // part of the message
    QTest::newRow("missing name, load") << "missing" << false << "File not found";
    QTest::newRow("missing name, save") << "missing" << true << "File not found";
    QTest::newRow("one blank, load") << "blank" << false << "File not found";
    QTest::newRow("folder, load") << "folder" << false << "Not a regular file";
    QTest::newRow("folder, save") << "folder" << true << "Not a regular file";
#ifndef _WIN32
    QTest::newRow("fifo, load") << "fifo" << false << "Not a regular file";
    QTest::newRow("fifo, save") << "fifo" << true << "Not a regular file";
    QTest::newRow("device, save") << "device" << true << "Not a regular file";
#endif
    QTest::newRow("short file, load") << "short" << false << "too short to be an Orlen 2 save state";
    // A state that loads is an Orlen 2 state: the message names the part it
    // is too short for.
    QTest::newRow("thrust past the end, save")
        << "thrust-past-end" << true << "too short to hold the Thrust marker: the game's memory in it ends before it";
    QTest::newRow("items past the end, save") << "items-past-end" << true << "too short to hold all items";
    QTest::newRow("read-only, save") << "read-only" << true << kReadOnlyReason;
    QTest::newRow("negative life, save") << "negative" << true << "Life holds \"-5\"";
    // The system's words, and what became of the file.
    QTest::newRow("write fails part-way")
        << "fail-write" << true << FailureWords(FailingDisk::kWriteError) + "; the file was put back as it was";
    QTest::newRow("flush fails") << "fail-flush" << true
                                 << FailureWords(FailingDisk::kSyncError) + "; the file was put back as it was";
    // The failed write stored nothing, so the put-back that fails as well
    // leaves the file whole: the message must not call it damaged.
    QTest::newRow("put-back fails too, file whole")
        << "fail-put-back" << true << FailureWords(FailingDisk::kWriteError) + "; the file is unchanged";
    QTest::newRow("close fails") << "fail-close" << true << FailureWords(FailingDisk::kCloseError);
    QTest::newRow("shortened by another program while saving")
        << "shortened" << true << "Another program wrote the file while it was being saved; nothing was written";
  }
  void failuresChangeNothing() {
    QFETCH(QString, kind);
    QFETCH(bool, save);
    QFETCH(QString, reason);

    QString path = Path("case.st3");
    QFile::remove(path);
    QDir(path).removeRecursively();
    QByteArray bytes = RandomBytes(10140, 3);
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    fields.texts = kTexts;
    fields.spells = "Have all Spells    ON ";
    fields.items = "Have all Items     ON ";
    fields.thrust = 1;
    std::optional<FailingDisk> disk;

    if (kind == "missing") {
      path = Path("no-such.st0");
    } else if (kind == "blank") {
      path = " ";
    } else if (kind == "folder") {
      QVERIFY(QDir().mkdir(path));
#ifndef _WIN32
    } else if (kind == "fifo") {
      QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
#endif
    } else if (kind == "device") {
      path = "/dev/null";
    } else if (kind == "short") {
      bytes.truncate(kRam + 0x784);
    } else if (kind == "thrust-past-end") {
      bytes.truncate(kRam + 0x788);
      fields.spells = "Have all Spells    OFF";
      fields.items = "Have all Items     OFF";
    } else if (kind == "items-past-end") {
      bytes.truncate(0x2000 + 0x78C);
      fields.spells = "Have all Spells    OFF";
      fields.thrust = 0;
    } else if (kind == "fail-put-back") {
      disk.emplace();
      disk->failWrite = 1;
      disk->failWrites = 2; // the write of the old bytes too
    } else if (kind == "negative") {
      fields.texts[NumericField::Life] = "-5";
    } else if (kind == "fail-write") {
      disk.emplace();
      disk->failWrite = 1;
      disk->tornBytes = 100; // the first 100 bytes of the span land before the failure
    } else if (kind == "fail-flush") {
      disk.emplace();
      disk->failSync = true;
    } else if (kind == "fail-close") {
      disk.emplace();
      disk->failClose = true;
    } else if (kind == "shortened") {
      // Cut below the fields right after the save's last look at the bytes
      // it writes over (its one read after the whole file's), so just
      // before the write: nothing may lengthen the file again.
      disk.emplace();
      disk->afterRead = [path](std::uint64_t offset, std::size_t) {
        if (offset > 0) QVERIFY(QFile::resize(path, 10100));
      };
    }
    const bool isFile =
        !(kind == "missing" || kind == "blank" || kind == "folder" || kind == "fifo" || kind == "device");
    if (isFile) WriteFile(path, bytes);
    if (kind == "read-only") QVERIFY(MakeReadOnly(path));
    const auto fieldsBefore = fields.texts;

    const int openFiles = OpenDescriptors();
    QVERIFY(openFiles >= 3); // standard input, output and error at least
    bool ok;
    {
      // Only a player without root's privileges meets a read-only file.
      std::optional<Unprivileged> asPlayer;
      if (kind == "read-only") asPlayer.emplace();
      ok = save ? process.SaveState(fields, path.toStdString()) : process.LoadState(fields, path.toStdString());
    }
    QVERIFY(!ok);
    QCOMPARE(OpenDescriptors(), openFiles); // the file is closed again
    QCOMPARE(int(reporter.failures.size()), 1);
    QVERIFY2(QString::fromStdString(reporter.Last()).contains(reason), reporter.Last().c_str());
    QVERIFY2(!QString::fromStdString(reporter.Last()).contains("failed too"), reporter.Last().c_str()); // never so here
    QCOMPARE(QString::fromStdString(reporter.failures[0].file), path);
    // What became of the file is the failure's field, which its words end with.
    orlen2::Fate fate = orlen2::Fate::Told;
    for (const orlen2::Fate told :
         {orlen2::Fate::FileUnchanged, orlen2::Fate::FilePutBack, orlen2::Fate::NotChanged, orlen2::Fate::NotSaved})
      if (QString::fromStdString(reporter.Last()).endsWith(QString::fromUtf8(orlen2::FateWords(told).data())))
        fate = told;
    QCOMPARE(int(reporter.failures[0].fate), int(fate));
    QVERIFY(kind != "fail-write" || fate == orlen2::Fate::FilePutBack);
    QVERIFY(kind != "short" || fate == orlen2::Fate::NotChanged);
    QVERIFY(!busy.busy);
    QVERIFY(busy.changes > 0);
    QVERIFY(fields.texts == fieldsBefore);
    if (kind == "shortened") bytes.truncate(10100);
    if (isFile) QCOMPARE(ReadFile(path), bytes);
    if (kind == "missing") QVERIFY(!QFile::exists(path));
    if (kind == "blank") QVERIFY(!QFile::exists(" "));
    // Only the read-only case changed the bits, and only of its own file:
    // never touch a name outside the scratch folder (this case list has /dev/null).
    if (kind == "read-only") QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }

  void readOnlyFileCanBeLoaded() {
    const QString path = Path("readonly.st4");
    QByteArray bytes = RandomBytes(10200, 5);
    SetByte(bytes, kRam + 0x700, 4);
    WriteFile(path, bytes);
    QVERIFY(MakeReadOnly(path));
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    bool ok;
    {
      Unprivileged asPlayer;
      ok = process.LoadState(fields, path.toStdString());
    }
    QVERIFY2(ok, reporter.Last().c_str());
    QCOMPARE(fields.FieldText(NumericField::Lives), std::string("4"));
  }

  void emptyNameDoesNothing() {
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    QVERIFY(process.LoadState(fields, ""));
    QVERIFY(process.SaveState(fields, ""));
    QCOMPARE(busy.changes, 0);
    QCOMPARE(fields.sets, 0);
    QVERIFY(reporter.failures.empty());
  }

  void savesWithinAShortFileThatHoldsEveryWrite() {
    // 10,120 bytes hold the eight fields and the spells run but neither the
    // items run nor the marker; a save that writes only what fits succeeds
    // and keeps the length.
    const QString path = Path("short-ok.st5");
    const QByteArray bytes = RandomBytes(kRam + 0x788, 9);
    WriteFile(path, bytes);
    Harness harness;
    auto& [busy, reporter, process] = harness;
    FakeFields fields;
    fields.spells = "Have all Spells    ON ";
    QVERIFY2(process.SaveState(fields, path.toStdString()), reporter.Last().c_str());
    const QByteArray after = ReadFile(path);
    QCOMPARE(after.size(), bytes.size());
    QCOMPARE(int(ByteAt(after, kRam + 0x782)), 1);
  }

  void togglesReadOnOnlyWithExactEnding_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("on");
    QTest::newRow("ON text") << "Have all Spells    ON " << true;
    QTest::newRow("OFF text") << "Have all Spells    OFF" << false;
    QTest::newRow("no blank after ON") << "Have all Spells    ON" << false;
    QTest::newRow("lower case") << "Have all Spells    on " << false;
    QTest::newRow("just ON and blank") << "ON " << true;
    QTest::newRow("shorter than three") << "N " << false;
    QTest::newRow("empty") << "" << false;
  }
  void togglesReadOnOnlyWithExactEnding() {
    QFETCH(QString, caption);
    QFETCH(bool, on);
    QCOMPARE(ReadsOn(caption.toStdString()), on);
  }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
