// RetroArch states of the FCEUmm, QuickNES and Mesen cores on real files:
// the fixtures read, saves that change only the RAM asked for and keep every
// other byte of the state, and damaged states refused without a byte
// changed. The fixtures are states RetroArch 1.14 wrote with each core while
// running the project's own test program (tests/fixtures/retroarch-cores/).
// The Nestopia core's states are tested with the other formats.
#include "formats/format.h"
#include "state/process.h"
#include "state_support.h"

#include <QtTest>

#include <set>
#include <vector>

using namespace orlen2;
using namespace testing;

namespace {

QByteArray Fixture(const QString& name) { return FixtureFile("retroarch-cores/" + name); }

constexpr quint32 kChunkSize = 0x20000; // RetroArch's RZIP chunk size

// A RetroArch state taken apart by the tests' own reading of its layers, so
// that the unit is checked against it rather than against itself.
struct Layers {
  bool rzip = false;
  quint32 chunkSize = 0;
  int chunks = 0;
  QByteArray data; // RASTATE, decoded
  QByteArray core; // the data of its "MEM " block, the first block
};
constexpr int kCoreAt = 16; // "RASTATE", version, "MEM ", size

Layers Split(const QByteArray& file) {
  Layers layers;
  layers.rzip = file.startsWith("#RZIPv");
  layers.data = file;
  if (layers.rzip) {
    layers.chunkSize = Le32At(file, 8);
    const quint32 total = Le32At(file, 12);
    layers.data.clear();
    for (int at = 20; at < file.size(); ++layers.chunks) {
      const int packed = int(Le32At(file, at));
      const quint32 size = qMin(layers.chunkSize, total - quint32(layers.data.size()));
      // qUncompress takes the decoded size big-endian in front of the stream.
      QByteArray sized(4, '\0');
      for (int i = 0; i < 4; ++i) sized[i] = char(size >> (8 * (3 - i)));
      layers.data += qUncompress(sized + file.mid(at + 4, packed));
      at += 4 + packed;
    }
  }
  layers.core = layers.data.mid(kCoreAt, int(Le32At(layers.data, 12)));
  return layers;
}

// RASTATE around a core's state as RetroArch writes it: "MEM ", padded to
// 8 bytes, and "END ".
QByteArray Rastate(const QByteArray& core) {
  const QByteArray padding((8 - core.size() % 8) % 8, '\0');
  return QByteArray("RASTATE\x01MEM ") + Le32Bytes(quint32(core.size())) + core + padding + "END " + Le32Bytes(0);
}
// RZIP around `data`, in chunks of `chunkSize`.
QByteArray Rzip(const QByteArray& data, quint32 chunkSize = kChunkSize) {
  QByteArray out = QByteArray("#RZIPv\x01#") + Le32Bytes(chunkSize) + Le32Bytes(quint32(data.size())) + Le32Bytes(0);
  for (int at = 0; at < data.size(); at += int(chunkSize)) {
    const QByteArray packed = qCompress(data.mid(at, int(chunkSize))).mid(4); // without Qt's size in front
    out += Le32Bytes(quint32(packed.size())) + packed;
  }
  return out;
}

// Where each core keeps CPU RAM in its state, read the simplest way.
int FceummRam(const QByteArray& core) {
  for (int chunk = 16; chunk < core.size(); chunk += 5 + int(Le32At(core, chunk + 1))) {
    if (core.at(chunk) != 1) continue;
    const int end = chunk + 5 + int(Le32At(core, chunk + 1));
    for (int entry = chunk + 5; entry < end; entry += 8 + int(Le32At(core, entry + 4)))
      if (core.mid(entry, 4) == QByteArray("RAM\0", 4)) return entry + 8;
  }
  qFatal("no RAM entry");
}
int QuickNesBlock(const QByteArray& core, const char* tag) {
  for (int at = 8; at < core.size(); at += 8 + int(Le32At(core, at + 4)))
    if (core.mid(at, 4) == tag) return at;
  qFatal("no block %s", tag);
}
constexpr int kMesenNameAt = 3 + 4 + 4 + 2 + 1 + 40; // "MST", versions, mapper, submapper, SHA-1
// The offset of Mesen's snapshot `index` (0: CPU, 2: memory manager).
int MesenSnapshot(const QByteArray& core, int index) {
  int at = kMesenNameAt + 4 + int(Le32At(core, kMesenNameAt));
  for (int i = 0; i < index; ++i) at += 4 + int(Le32At(core, at));
  return at;
}
int CoreRam(const QByteArray& core) {
  if (core.startsWith("FCS\xff")) return FceummRam(core);
  if (core.startsWith("NESS")) return QuickNesBlock(core, "LRAM") + 8;
  if (core.startsWith("MST")) return MesenSnapshot(core, 2) + 16;
  qFatal("a core the tests do not know");
}

// The fixtures, each with its format line.
void FixtureRows() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<QString>("format");
  for (const char* core : {"fceumm", "quicknes", "mesen"}) {
    const QString name = QString(core) == "fceumm" ? "FCEUmm" : QString(core) == "quicknes" ? "QuickNES" : "Mesen";
    QTest::newRow(qPrintable(name + ", RZIP")) << QString(core) + "-rzip.state"
                                               << "RetroArch, " + name + " core (compressed)";
    QTest::newRow(qPrintable(name + ", plain")) << QString(core) + "-plain.state"
                                                << "RetroArch, " + name + " core (uncompressed)";
  }
}

} // namespace

class TestFormatRetroArch : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  // The fixtures are laid out as tests/fixtures/retroarch-cores/README.md
  // says, and hold the test program's pattern: $0700 + i = i XOR $5A.
  void fixturesAreWhatTheTestsExpect_data() { FixtureRows(); }
  void fixturesAreWhatTheTestsExpect() {
    QFETCH(QString, fixture);
    const QByteArray file = Fixture(fixture);
    const Layers layers = Split(file);
    QCOMPARE(layers.rzip, fixture.contains("rzip"));
    if (layers.rzip) {
      QCOMPARE(layers.chunkSize, kChunkSize);
      QCOMPARE(qsizetype(Le32At(file, 12)), layers.data.size());
    }
    QCOMPARE(Rastate(layers.core), layers.data);
    const QByteArray& core = layers.core;
    if (fixture.startsWith("fceumm")) {
      QCOMPARE(core.left(4), QByteArray("FCS\xff"));
      QCOMPARE(qsizetype(Le32At(core, 4)), core.size() - 16);
      QCOMPARE(Le32At(core, 8), quint32(9813));
    } else if (fixture.startsWith("quicknes")) {
      QCOMPARE(core.left(8), QByteArray("NESS\xff\xff\xff\xff"));
      QCOMPARE(QuickNesBlock(core, "gend"), core.size() - 8);
      QCOMPARE(Le32At(core, QuickNesBlock(core, "LRAM") + 4), quint32(0x800));
    } else {
      QCOMPARE(core.left(3), QByteArray("MST"));
      QCOMPARE(Le32At(core, 7), quint32(13));
      QCOMPARE(core.mid(kMesenNameAt + 4, 9), QByteArray("probe.nes"));
      const int memory = MesenSnapshot(core, 2);
      const std::pair<int, quint32> numbers[] = {{0, 0x80C}, {4, 0x804}, {8, 0x804}, {12, 0x800}};
      for (const auto& [at, value] : numbers) QCOMPARE(Le32At(core, memory + at), value);
      // The seven snapshots, then the core's padding.
      const int end = MesenSnapshot(core, 7);
      QCOMPARE(core.mid(end), QByteArray(core.size() - end, '\0'));
      QVERIFY(core.size() - end > 1000);
    }
    const int ram = CoreRam(core);
    for (int i = 0; i < 0x100; ++i) QCOMPARE(quint8(core.at(ram + 0x700 + i)), quint8(i ^ 0x5A));
  }

  // Each fixture read into the fields, with its RAM where the tests' own
  // reading finds it.
  void fixturesRead_data() { FixtureRows(); }
  void fixturesRead() {
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    const QByteArray file = Fixture(fixture);
    const QString path = Path("read.state");
    FakeFields fields;
    StateSnapshot snapshot;
    OpenCopy(path, file, &fields, &snapshot);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QString::fromStdString(snapshot.kind.Text()), format);
    const Layers layers = Split(file);
    QCOMPARE(snapshot.inPlace, !layers.rzip);
    QCOMPARE(snapshot.ramOffset, quint64(kCoreAt + CoreRam(layers.core)));
    ExpectPatternShown(fields);
    QCOMPARE(ReadFile(path), file);
  }

  // A full save changes the RAM bytes asked for and no other byte of the
  // state: every other block of the core's state, RetroArch's blocks and
  // the padding stay, and the form stays (RZIP with its chunk size, or plain
  // with the file's length).
  void saveChangesOnlyTheRam_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("chunks"); // RZIP chunks; 0 for a plain state
    QTest::newRow("FCEUmm, RZIP") << Fixture("fceumm-rzip.state") << "RetroArch, FCEUmm core (compressed)" << 1;
    QTest::newRow("FCEUmm, plain") << Fixture("fceumm-plain.state") << "RetroArch, FCEUmm core (uncompressed)" << 0;
    QTest::newRow("QuickNES, RZIP") << Fixture("quicknes-rzip.state") << "RetroArch, QuickNES core (compressed)" << 1;
    QTest::newRow("QuickNES, plain") << Fixture("quicknes-plain.state") << "RetroArch, QuickNES core (uncompressed)"
                                     << 0;
    QTest::newRow("Mesen, RZIP") << Fixture("mesen-rzip.state") << "RetroArch, Mesen core (compressed)" << 1;
    QTest::newRow("Mesen, plain") << Fixture("mesen-plain.state") << "RetroArch, Mesen core (uncompressed)" << 0;
    // RZIP in chunks of 2 KiB: CPU RAM lies across two of them.
    QTest::newRow("Mesen, RZIP in 2 KiB chunks")
        << Rzip(Fixture("mesen-plain.state"), 0x800) << "RetroArch, Mesen core (compressed)" << 19;
  }
  void saveChangesOnlyTheRam() {
    QFETCH(QByteArray, file);
    QFETCH(QString, format);
    QFETCH(int, chunks);
    const QByteArray before = file;
    const QString path = Path("edit.state");
    WriteFile(path, before);
    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;

    const Layers old = Split(before);
    const Layers now = Split(after);
    QCOMPARE(now.rzip, old.rzip);
    QCOMPARE(now.chunkSize, old.chunkSize);
    QCOMPARE(now.chunks, chunks);
    const int ram = kCoreAt + CoreRam(old.core);
    QByteArray expected = old.data;
    expected.replace(ram, 0x800, Edited(old.data.mid(ram, 0x800)));
    QCOMPARE(now.data, expected);
    // The bytes that differ are exactly those the save meant to change.
    std::set<int> meant;
    for (int a = 0; a < 0x800; ++a)
      if (expected.at(ram + a) != old.data.at(ram + a)) meant.insert(ram + a);
    QCOMPARE(meant.size(), std::size_t(25));
    const std::vector<int> changed = Differences(old.data, now.data);
    QCOMPARE(std::set<int>(changed.begin(), changed.end()), meant);
    if (!old.rzip) QCOMPARE(after, expected);

    // What is read back is what was written, in the same form.
    const Read read = Locate(after);
    QVERIFY2(read.located, read.refusal.c_str());
    QCOMPARE(QString::fromStdString(read.located->kind.Text()), format);
    QCOMPARE(FolderEntries(Folder()).filter("orlen2-"), QStringList());
  }

  // Damaged states and states of cores this program does not edit are
  // refused on load and on save, naming RetroArch and the core, and keep
  // every byte. Damage to a core's state is built into RASTATE as RetroArch
  // writes it, plain and in RZIP, so that only the core's state is wrong.
  void damagedStatesAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("parts"); // what the message must hold

    struct Damage {
      const char* name;
      QByteArray core;
      QStringList parts;
    };
    std::vector<Damage> damages;

    const QByteArray fceumm = Split(Fixture("fceumm-plain.state")).core;
    const int cpu = 16; // the CPU chunk comes first
    QCOMPARE(int(fceumm.at(cpu)), 1);
    const quint32 cpuSize = Le32At(fceumm, cpu + 1);
    const int ramEntry = FceummRam(fceumm) - 8;
    int lastChunk = cpu;
    while (lastChunk + 5 + int(Le32At(fceumm, lastChunk + 1)) < fceumm.size())
      lastChunk += 5 + int(Le32At(fceumm, lastChunk + 1));
    QByteArray noRam = fceumm;
    noRam[ramEntry] = 'X';
    const QStringList inFceumm{"RetroArch", "FCEUmm core"};
    damages.insert(
        damages.end(),
        {
            {"FCEUmm: size in its header one more", With(fceumm, 4, Le32At(fceumm, 4) + 1),
             inFceumm + QStringList{"size in its core's header"}},
            {"FCEUmm: size in its header one less", With(fceumm, 4, Le32At(fceumm, 4) - 1),
             inFceumm + QStringList{"size in its core's header"}},
            {"FCEUmm: header cut short", fceumm.left(12), inFceumm + QStringList{"header is cut short"}},
            {"FCEUmm: CPU chunk one byte longer", With(fceumm, cpu + 1, cpuSize + 1),
             inFceumm + QStringList{"entry header is cut short"}},
            {"FCEUmm: CPU chunk one byte shorter", With(fceumm, cpu + 1, cpuSize - 1),
             inFceumm + QStringList{"entry runs past the end of its chunk"}},
            {"FCEUmm: RAM entry one byte longer", With(fceumm, ramEntry + 4, 0x801),
             inFceumm + QStringList{"entry runs past the end of its chunk"}},
            {"FCEUmm: RAM entry one byte shorter", With(fceumm, ramEntry + 4, 0x7FF),
             inFceumm + QStringList{"entry header is cut short"}},
            {"FCEUmm: last chunk runs past the end", With(fceumm, lastChunk + 1, Le32At(fceumm, lastChunk + 1) + 1),
             inFceumm + QStringList{"chunk runs past the end"}},
            {"FCEUmm: no RAM entry", noRam, inFceumm + QStringList{"no CPU RAM"}},
        });

    const QByteArray quick = Split(Fixture("quicknes-plain.state")).core;
    const int lram = QuickNesBlock(quick, "LRAM");
    const int sram = QuickNesBlock(quick, "SRAM"); // the last block before "gend"
    QByteArray noLram = quick;
    noLram[lram] = 'X';
    QByteArray twice = quick;
    twice.replace(QuickNesBlock(quick, "NTAB"), 4, "LRAM"); // also 2 KiB
    QByteArray noEnd = quick;
    noEnd.replace(quick.size() - 8, 4, "GEND");
    const QStringList inQuickNes{"RetroArch", "QuickNES core"};
    damages.insert(damages.end(),
                   {
                       {"QuickNES: CPU RAM block one byte longer", With(quick, lram + 4, 0x801),
                        inQuickNes + QStringList{"holds 2049 bytes"}},
                       {"QuickNES: CPU RAM block one byte shorter", With(quick, lram + 4, 0x7FF),
                        inQuickNes + QStringList{"holds 2047 bytes"}},
                       {"QuickNES: first block runs past the end", With(quick, 12, 0x7FFFFFFF),
                        inQuickNes + QStringList{"block runs past the end"}},
                       {"QuickNES: last block one byte longer", With(quick, sram + 4, Le32At(quick, sram + 4) + 1),
                        inQuickNes + QStringList{"without their closing block"}},
                       {"QuickNES: last block one byte shorter", With(quick, sram + 4, Le32At(quick, sram + 4) - 1),
                        inQuickNes + QStringList{"block runs past the end"}},
                       {"QuickNES: no CPU RAM block", noLram, inQuickNes + QStringList{"no CPU RAM"}},
                       {"QuickNES: CPU RAM twice", twice, inQuickNes + QStringList{"CPU RAM twice"}},
                       {"QuickNES: no closing block", noEnd, inQuickNes + QStringList{"without their closing block"}},
                       {"QuickNES: cut before its closing block", quick.left(quick.size() - 8),
                        inQuickNes + QStringList{"without their closing block"}},
                       {"QuickNES: more after its closing block", quick + QByteArray(8, '\0'),
                        inQuickNes + QStringList{"closing block is not the end"}},
                   });

    const QByteArray mesen = Split(Fixture("mesen-plain.state")).core;
    const int memory = MesenSnapshot(mesen, 2);
    // The memory manager's snapshot with a RAM array one byte short, every
    // size in it made to match: Mesen would load it and zero $07FF.
    QByteArray shortRam = mesen;
    shortRam.remove(memory + 16 + 0x7FF, 1);
    const std::pair<int, quint32> sizes[] = {{0, 0x80B}, {4, 0x803}, {8, 0x803}, {12, 0x7FF}};
    for (const auto& [at, value] : sizes) PutLe32At(shortRam, memory + at, value);
    const QStringList inMesen{"RetroArch", "Mesen core"};
    damages.insert(
        damages.end(),
        {
            {"Mesen: format version 12", With(mesen, 7, 12), inMesen + QStringList{"format version 12", "cannot edit"}},
            {"Mesen: format version 14", With(mesen, 7, 14), inMesen + QStringList{"format version 14", "cannot edit"}},
            {"Mesen: header cut short", mesen.left(kMesenNameAt + 2), inMesen + QStringList{"header is cut short"}},
            {"Mesen: ROM name runs past the end", With(mesen, kMesenNameAt, 0x7FFFFFFF),
             inMesen + QStringList{"ROM name runs past the end"}},
            {"Mesen: CPU snapshot runs past the end", With(mesen, MesenSnapshot(mesen, 0), 0x7FFFFFFF),
             inMesen + QStringList{"snapshot runs past the end"}},
            {"Mesen: last snapshot runs past the end", With(mesen, MesenSnapshot(mesen, 6), quint32(mesen.size())),
             inMesen + QStringList{"snapshot runs past the end"}},
            {"Mesen: cut in the memory manager's snapshot", mesen.left(memory + 100),
             inMesen + QStringList{"snapshot runs past the end"}},
            {"Mesen: memory manager's block size one more", With(mesen, memory + 4, 0x805),
             inMesen + QStringList{"memory manager"}},
            {"Mesen: memory manager's block count one less", With(mesen, memory + 8, 0x803),
             inMesen + QStringList{"memory manager"}},
            {"Mesen: CPU RAM count one more", With(mesen, memory + 12, 0x801), inMesen + QStringList{"memory manager"}},
            {"Mesen: CPU RAM one byte short", shortRam, inMesen + QStringList{"memory manager"}},
        });

    const QString unknown = "a core this program does not edit";
    damages.insert(damages.end(),
                   {
                       {"another core: Snes9x",
                        QByteArray("#!s9xsnp:0011") + QByteArray(100, '\0'),
                        {"RetroArch", "the Snes9x core for the SNES, which this program does not edit",
                         "edits states of the Nestopia"}},
                       {"another core, unknown", QByteArray("ABCD") + QByteArray(100, '\0'), {"RetroArch", unknown}},
                       {"an empty core state", QByteArray(), {"RetroArch", unknown}},
                       {"two bytes of FCEUmm's header", QByteArray("FC"), {"RetroArch", unknown}},
                   });

    for (const Damage& damage : damages) {
      const QByteArray plain = Rastate(damage.core);
      QTest::newRow(qPrintable(QString(damage.name) + ", plain")) << plain << damage.parts;
      QTest::newRow(qPrintable(QString(damage.name) + ", RZIP")) << Rzip(plain) << damage.parts;
    }

    // RZIP streams cut or of the wrong size, for each core's state.
    for (const char* core : {"fceumm", "quicknes", "mesen"}) {
      const QByteArray rzip = Fixture(QString(core) + "-rzip.state");
      const QString name = QString(core) + ": ";
      QByteArray cutStream = rzip.left(rzip.size() - 10);
      PutLe32At(cutStream, 20, Le32At(rzip, 20) - 10);
      QTest::newRow(qPrintable(name + "cut stream")) << cutStream << QStringList{"RetroArch", "does not decode"};
      QTest::newRow(qPrintable(name + "cut file"))
          << rzip.left(rzip.size() - 1) << QStringList{"RetroArch", "cut short"};
      QTest::newRow(qPrintable(name + "decoded size one more"))
          << With(rzip, 12, Le32At(rzip, 12) + 1) << QStringList{"RetroArch", "does not decode"};
      QTest::newRow(qPrintable(name + "decoded size one less"))
          << With(rzip, 12, Le32At(rzip, 12) - 1) << QStringList{"RetroArch", "does not decode"};
      QTest::newRow(qPrintable(name + "core state size one more"))
          << Rzip(With(Split(rzip).data, 12, Le32At(Split(rzip).data, 12) + 9))
          << QStringList{"RetroArch", "block runs past the end"};
    }
  }
  void damagedStatesAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, parts);
    ExpectRefusedUnchanged(Path("damaged.state"), file, parts);
  }
};

QTEST_GUILESS_MAIN(TestFormatRetroArch)
#include "test_format_retroarch.moc"
