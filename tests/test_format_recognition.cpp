// Which unit a file goes to. A Nesticle state has no header, so the one way
// a save could damage a file is to take it for one: every state of another
// emulator, bare or inside gzip, and every other kind of file must go to
// its own unit or be refused, while real Nesticle states, whatever their
// battery RAM holds, still open. Also the libretro cores' states as front
// ends other than RetroArch keep them: bare, or inside gzip.
#include "formats/codec.h"
#include "formats/format.h"
#include "state/process.h"
#include "state_support.h"

#include <QDirIterator>
#include <QtTest>

using namespace orlen2;
using namespace testing;

namespace {

// The test program's CPU RAM, as FCEUX saved it.
QByteArray GameRam() { return FromBytes(RamOf(FixtureFile("fceux/orlen2-test-stored.fc0"))); }

// A Nesticle state as the emulator lays one out: battery RAM, a running
// game's CPU RAM, then the rest of the machine (random here), `size` bytes
// in all.
QByteArray NesticleState(const QByteArray& battery, int size = 0x5C80) {
  QByteArray state = battery.leftJustified(kRam, '\0', true);
  state += GameRam();
  state += RandomBytes(qMax(0, size - int(state.size())), 7);
  return state.left(size);
}

// `header` over the start of a file that would otherwise pass for a
// Nesticle state: only the header can keep it from being taken for one.
QByteArray Over(const QByteArray& header, int size = 0x5C80) {
  QByteArray file = NesticleState(RandomBytes(kRam, 5), size);
  file.replace(0, header.size(), header);
  return file;
}

QByteArray Gzip(const QByteArray& data) { return FromBytes(GzipEncode(ToBytes(data))); }

template <typename Text> Text Repeat(const Text& text, int size) {
  Text out;
  while (out.size() < size) out += text;
  return out.left(size);
}

// Text in UTF-16 or UTF-32, without a byte-order mark.
QByteArray Encoded(const QString& text, int unit, bool bigEndian) {
  QByteArray out;
  for (const uint c : text.toUcs4())
    for (int i = 0; i < unit; ++i) out += char(c >> (8 * (bigEndian ? unit - 1 - i : i)));
  return out;
}

QString Words(int characters) {
  QString words;
  while (words.size() < characters) words += QStringLiteral("Życie, magia i miecz. Lives, life and magic.\n");
  return words.left(characters);
}

// A ZIP archive's local header and data for one stored entry.
QByteArray ZipEntry(const QByteArray& name, const QByteArray& data) {
  QByteArray entry("PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0", 18);
  entry += Le32Bytes(quint32(data.size())) + Le32Bytes(quint32(data.size()));
  entry += char(name.size()) + QByteArray(1, '\0') + QByteArray(2, '\0');
  return entry + name + data;
}

QByteArray Hex(const QByteArray& bytes) { return bytes.toHex(); }

} // namespace

class TestRecognition : public QObject, public ScratchFolder {
  Q_OBJECT

private slots:
  // Every state the project knows, as it is and inside gzip, and the
  // headers of other NES emulators' states, built by hand: none is ever
  // read as a Nesticle state, and what is refused keeps every byte.
  void noKnownStateIsTakenForNesticle_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal"); // part of the message, for those refused by name
    for (QDirIterator it(ORLEN2_FIXTURES, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString name = QDir(ORLEN2_FIXTURES).relativeFilePath(it.next());
      if (!name.contains('/') || name.endsWith(".md")) continue;
      const QByteArray state = FixtureFile(name);
      QTest::newRow(qPrintable(name)) << state << QString();
      QTest::newRow(qPrintable(name + " in gzip")) << Gzip(state) << QString();
    }

    const QByteArray sha1 = RandomBytes(20, 9);
    const QByteArray punesHash = sha1 + Hex(sha1) + QByteArray(1, '\0');
    QByteArray romPath = QByteArray("/home/player/nes/orlen2.nes").leftJustified(1024, '\0');
    QByteArray fceUltra = QByteArray("FCS\x51", 4) + Le32Bytes(0x5C80 - 16);

    const struct {
      const char* name;
      QByteArray header;
      const char* refusal;
    } headers[] = {
        // Edited, but these headers lead to no state: refused as damaged.
        {"VirtuaNES", QByteArray("VirtuaNES ST\0\0\0\x02", 16), "looks like a VirtuaNES save state, but it is damaged"},
        {"Nintendulator",
         QByteArray("NSS\x1a"
                    "0975") +
             Le32Bytes(0x5C80 - 16) + "NSAV",
         "looks like a Nintendulator save state, but it is damaged"},
        {"puNES, version 23", Le32Bytes(23) + punesHash, "a puNES save state"},
        {"puNES, version 10, with the ROM's path", Le32Bytes(10) + romPath + punesHash, "a puNES save state"},
        {"ares", QByteArray("BST1\x01v126", 9), "an ares save state"},
        {"BizHawk", ZipEntry("BizVersion.txt", "Version 2.9") + ZipEntry("Core.bin", RandomBytes(64, 3)),
         "a BizHawk save state"},
        {"Nintencer", QByteArray("NINTENCERSVSTATE"), "a Nintencer save state"},
        {"FCE Ultra before 0.98", fceUltra, "FCE Ultra before version 0.98"},
        // Its size field wrong, but its first chunk the CPU's.
        {"FCE Ultra before 0.98, size wrong",
         QByteArray("FCS\x51", 4) + Le32Bytes(7) + QByteArray(8, '\0') + QByteArray("\x01", 1) + Le32Bytes(48) +
             QByteArray("PC\0\0", 4),
         "FCE Ultra before version 0.98"},
        {"puNES, save version 99", Le32Bytes(99) + punesHash, "a puNES save state"},
        {"BizHawk, sizes after the data",
         QByteArray("PK\x03\x04\x14\0\x08\0", 8) + QByteArray(18, '\0') + QByteArray("\x0e\0\0\0", 4) +
             "BizVersion.txt" + "Version 2.9" + QByteArray("PK\x07\x08", 4) + QByteArray(12, '\0') +
             QByteArray("PK\x03\x04\x14\0\x08\0", 8) + QByteArray(18, '\0') + QByteArray("\x08\0\0\0", 4) + "Core.bin",
         "a BizHawk save state"},
        {"BizHawk movie",
         ZipEntry("Header.txt", "MovieVersion BizHawk v2.0") + ZipEntry("Input Log.txt", "[Input]") +
             ZipEntry("Core.bin", RandomBytes(64, 3)),
         "a BizHawk movie"},
        {"nester, NesterJ or Nofrendo",
         QByteArray("SNSS\0\0\0\x04"
                    "BASR",
                    12),
         "(SNSS), which this program does not"},
        {"FCE Ultra movie", QByteArray("FCM\x1a\x02\0\0\0", 8), "a movie of FCE Ultra"},
        {"Famtasia movie", QByteArray("FMV\x1a\x80\0\0\0", 8), "a movie of Famtasia"},
        {"MAME", QByteArray("MAMESAVE\x02\0\0\0", 12), "a MAME save state"},
    };
    for (const auto& h : headers) {
      QTest::newRow(h.name) << Over(h.header) << QString(h.refusal);
      QTest::newRow(qPrintable(QString(h.name) + " in gzip")) << Gzip(Over(h.header)) << QString();
    }
  }
  void noKnownStateIsTakenForNesticle() {
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    const Bytes bytes = ToBytes(file);
    QVERIFY(Recognise(bytes, bytes.size(), "state.st0").Name() != "Nesticle");

    const QString path = Path("state.st0");
    if (!refusal.isEmpty()) {
      ExpectRefusedUnchanged(path, file, {refusal});
      return;
    }
    WriteFile(path, file);
    Harness harness;
    FakeFields fields;
    StateSnapshot snapshot;
    if (harness.process.LoadState(fields, path.toStdString(), &snapshot)) {
      QVERIFY2(snapshot.kind.id != "nesticle", snapshot.kind.Text().c_str());
    } else {
      QVERIFY(!harness.process.SaveState(AllSet(), path.toStdString()));
      QCOMPARE(ReadFile(path), file);
    }
  }

  // A file cut short anywhere in its first bytes is judged, and walked by
  // the unit that wins it, within its own bytes: under the sanitizers a read
  // past its end fails here. Every fixture's start, and marks that promise
  // more bytes than such a file has (a TIFF picture's).
  void shortFilesAreReadWithinTheirBytes() {
    QList<QByteArray> starts{QByteArray("MM\0*\xef\x84\0\0", 8), QByteArray("II*\0\x08\0\0\0", 8)};
    for (QDirIterator it(ORLEN2_FIXTURES, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString name = QDir(ORLEN2_FIXTURES).relativeFilePath(it.next());
      if (name.contains('/') && !name.endsWith(".md")) starts.append(FixtureFile(name).left(64));
    }
    for (const QByteArray& start : starts)
      for (int length = 0; length <= start.size(); ++length) {
        const Bytes head = ToBytes(start.left(length));
        const StateFormat& format = Recognise(head, head.size(), "short.st0");
        try {
          const Located located = format.Locate(head, head.size());
          QVERIFY(located.inPlace || located.ramOffset + located.ramLength <= located.decoded.size());
        } catch (const FormatError&) {
        }
      }
  }

  // Files that are no save state, each long enough to be a Nesticle one,
  // refused by what they are and never written.
  void otherFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");
    const auto at = [](int offset, const QByteArray& bytes, int size = 0x8000) {
      QByteArray file = Over({}, size);
      file.replace(offset, bytes.size(), bytes);
      return file;
    };
    QByteArray snes = at(0x7FC0, QByteArray("ORLEN SNES TEST      \x20\x02\x08\0\x01\x33\0\xff\xff\0\0", 32), 0x40000);
    QByteArray icon =
        at(0, QByteArray("\0\0\x01\0\x01\0\x20\x20\0\0\x01\0\x20\0", 14) + Le32Bytes(0x10A8) + Le32Bytes(22));
    QByteArray targa = QByteArray("\0\0\x02\0\0\0\0\0\0\0\0\0\x40\0\x30\0\x18\0", 18) + RandomBytes(64 * 48 * 3, 2);
    QByteArray pcx = at(0, QByteArray("\x0a\x05\x01\x08\0\0\0\0\x3f\0\x2f\0", 12));
    pcx[64] = 0;
    pcx[65] = 3;
    QByteArray bdb = at(0, QByteArray(12, '\0') + Le32Bytes(0x00053162) + Le32Bytes(9) + Le32Bytes(4096));
    QByteArray font = at(0, QByteArray("\0\x01\0\0\0\x0e\0\x80\0\x03\0\x60", 12));
    QByteArray woff2 = at(0, QByteArray("wOF2\0\x01\0\0", 8) + QByteArray("\0\0\x80\0", 4));
    QString words = Words(6000);
    QByteArray latin1 =
        Repeat(QStringLiteral("Les vies, la vie et la magie: très élevées, à côté. ").toLatin1(), 0x3000);
    QByteArray cp1250 =
        Repeat(QByteArray("Gra zapisana w slocie 1: \x9cwiat, \xbfycie i magia, miecz na poziomie 5.\r\n"), 0x3000);
    QByteArray lnk = at(0, QByteArray("\x4c\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46", 20), 12288);
    // Lines of text in the code pages of Cyrillic, Chinese and Japanese.
    const auto lines = [](const char* hex) { return Repeat(QByteArray::fromHex(hex), 0x3000); };
    QByteArray cp1251 =
        lines("c8e3f0e020f1eef5f0e0ede5ede020e220f1ebeef2e520313a20e6e8e7edfc2c20ece0e3e8ff20e820ece5f720effff2eee3"
              "ee20f3f0eee2edff2e0d0a");
    QByteArray koi8r =
        lines("e9c7d2c120d3cfc8d2c1cec5cec120d720d3cccfd4c520313a20d6c9daced82c20cdc1c7c9d120c920cdc5de20d0d1d4cfc7"
              "cf20d5d2cfd7ced12e0d0a");
    QByteArray gb18030 = lines("d3cecfb7d2d1b1a3b4e6d4dab5dad2bbc0b8a3bac9fac3fca1a2c4a7b7a8bacdcee5bcb6bda3a1a30d0a");
    QByteArray eucJp =
        lines("a5b2a1bca5e0a4cfa5b9a5eda5c3a5c8a3b1a4cbcaddc2b8a4b5a4eca4dea4b7a4bfa1a3a5e9a5a4a5d5a1a2a5dea5b8a5c3"
              "a5afa1a2a5bda1bca5c9a5eca5d9a5eba3b5a1a30d0a");
    QByteArray shiftJis =
        lines("8351815b8380836e8358838d83628367836a835a815b83758354838c837d8356835e81428389834383748141837d835783"
              "62834e8141835c815b8368838c8378838b8141837c815b83568387839381420d0a");
    // Lines of Japanese, Chinese and Korean, and of Japanese in ISO-2022-JP,
    // whose escapes switch alphabets: 7-bit text.
    const QString eastAsian[] = {
        QStringLiteral("ゲームはスロット1に保存されました。ライフ、マジック、剣のレベル5。\n"),
        QStringLiteral("游戏已保存在第一栏：生命、魔法和剑的等级。\n"),
        QStringLiteral("게임이 슬롯 1에 저장되었습니다. 생명, 마법, 검 레벨.\n"),
    };
    const QByteArray iso2022 =
        Repeat(QByteArray("Orlen 2: \x1b$B%2!<%`$O%9%m%C%H\x1b(B1\x1b$B$KJ]B8$5$l$^$7$?!#\x1b(B Lives 5.\n"), 0x3000);
    // A zlib stream of the test program's RAM, with no header of a file.
    QByteArray zlib = FromBytes(ZlibEncode(ToBytes(GameRam()).data(), 0x800));
    zlib += RandomBytes(0x3000 - int(zlib.size()), 4);

    const struct {
      const char* name;
      QByteArray file;
      const char* refusal;
    } cases[] = {
        {"FDS disk without its header", at(0, "\x01*NINTENDO-HVC*"), "a Famicom Disk System image"},
        {"Game Boy", at(0x104, QByteArray("\xce\xed\x66\x66\xcc\x0d\x00\x0b\x03\x73\x00\x83\x00\x0c\x00\x0d", 16)),
         "a Game Boy game image"},
        {"Game Boy Advance", at(4, QByteArray("\x24\xff\xae\x51\x69\x9a\xa2\x21\x3d\x84\x82\x0a\x84\xe4\x09\xad", 16)),
         "a Game Boy Advance game image"},
        {"Nintendo 64", at(0, "\x80\x37\x12\x40"), "a Nintendo 64 game image"},
        {"SNES", snes, "a SNES game image"},
        {"Genesis", at(0x100, "SEGA MEGA DRIVE (C)SEGA 1990"), "a Genesis game image"},
        {"Master System", at(0x7FF0, "TMR SEGA"), "a Master System"},
        {"CD image",
         at(0x8000,
            "\x01"
            "CD001\x01",
            0x9000),
         "a CD or DVD image"},
        {"TIFF", at(0, QByteArray("II*\0\x08\0\0\0", 8)), "a TIFF picture"},
        {"ICO", icon, "an icon"},
        {"TGA", targa, "a Targa picture"},
        {"PCX", pcx, "a PCX picture"},
        {"PPM", at(0, "P6\n64 48\n255\n"), "a Netpbm picture"},
        {"PSD", at(0, QByteArray("8BPS\0\x01\0\0", 8)), "a Photoshop picture"},
        {"Debian package", at(0, "!<arch>\ndebian-binary   "), "a Debian package"},
        {"OLE2 document", at(0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"), "an Office document or Windows installer"},
        {"Berkeley DB", bdb, "a Berkeley DB database"},
        {"MIDI", at(0, QByteArray("MThd\0\0\0\x06\0\x01", 10)), "a MIDI sound"},
        {"TrueType font", font, "a font"},
        {"OpenType font", at(0, QByteArray("OTTO\0\x0a\0\x80", 8)), "a font"},
        {"WOFF2 font", woff2, "a web font (WOFF2)"},
        {"gettext catalogue", at(0, QByteArray("\xde\x12\x04\x95\0\0\0\0", 8)), "a translation catalogue"},
        {"compiled Python", at(0, QByteArray("\xa7\x0d\x0d\x0a\0\0\0\0", 8)), "a compiled Python program"},
        {"WebAssembly", at(0, QByteArray("\0asm\x01\0\0\0", 8)), "a WebAssembly program"},
        {"Windows shortcut", lnk, "a Windows shortcut"},
        {"NES music", at(0, QByteArray("NESM\x1a\x01\x01\x01", 8)), "The file is NES music (NSF), not a save state"},
        {"NES music, NSFe", at(0, "NSFE"), "NES music (NSFe)"},
        {"VirtuaNES movie", at(0, "VirtuaNES MV"), "a VirtuaNES movie"},
        {"VirtuaNES disk save", at(0, "VirtuaNES DI"), "a VirtuaNES disk save"},
        {"Gens state", at(0, QByteArray("GST\x40\xe0", 5)),
         "a save state of Gens, a Genesis emulator; this program edits only NES save states"},
        {"ZSNES state", at(0, "ZSNES Save State File V0.6\x1a"),
         "The file is a save state of ZSNES, a SNES emulator; this program edits only NES save states"},
        {"Snes9x state", at(0, "#!s9xsnp:0011\n"), "a save state of Snes9x, a SNES emulator"},
        // Files of Debian's own, renamed: each has a header of its own.
        {"Qt translation", at(0, QByteArray("\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd", 16)),
         "a translation catalogue (Qt)"},
        {"X11 cursor", at(0, QByteArray("Xcur\x10\0\0\0\0\0\x01\0\x03\0\0\0", 16)), "an X11 cursor"},
        {"Windows font", at(0, QByteArray("MZ", 2)).replace(0x3C, 4, Le32Bytes(0x80)).replace(0x80, 2, "NE"),
         "a Windows font"},
        {"GVariant database", at(0, QByteArray("GVariant\0\0\0\0\x18\0\0\0", 16)), "a settings database (GVariant)"},
        {"a.out program",
         at(0, Le32Bytes(0x0064010B) + Le32Bytes(0x1000) + Le32Bytes(0x400) + Le32Bytes(0x200) + Le32Bytes(0x100) +
                   Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(0)),
         "a program (a.out)"},
        {"Regina REXX message table",
         at(0, QByteArray("\x0b\x01\0\0\x02\0\0\0", 8) + Le32Bytes(0) + Le32Bytes(1) + Le32Bytes(0x3b) +
                   Le32Bytes(0x10b8) + Le32Bytes(0) + Le32Bytes(2) + Le32Bytes(0x26) + Le32Bytes(0x10f3) +
                   Le32Bytes(0) + Le32Bytes(3) + Le32Bytes(0x40) + Le32Bytes(0x1119) + Le32Bytes(2) + Le32Bytes(0) +
                   Le32Bytes(0x1b) + Le32Bytes(0x1159)),
         "a message table of Regina REXX"},
        {"GTK icon cache", at(0, QByteArray("\0\x01\0\0\0\0\0\x0c\0\x01\xdd\x64", 12)), "an icon theme's cache"},
        {"Windows code page table", at(0, QByteArray("\x0d\0\xe4\x04\x01\0?\0?\0?\0?\0", 14)),
         "a Windows code page table"},
        {"Windows normalization table", at(0, QByteArray("n\0o\0r\0m\0n\0f\0c\0.\0n\0l\0p\0\0\0", 24)),
         "a Windows normalization table"},
        {"Type 1 font", at(0, QByteArray("\x80\x01\x10\x17\0\0%!PS-AdobeFont-1.0: Orlen", 32)), "a font (Type 1)"},
        {"OpenPGP keyring", at(0, QByteArray("\x99\x02\x0d\x04\x5f\x00\x00\x00\x01\x10\x00", 11)),
         "an OpenPGP key or keyring"},
        {"ICC profile", at(0, QByteArray("\0\0\x0c\x48lcms\x02\x10\0\0", 12)).replace(36, 4, "acsp"),
         "a colour profile (ICC)"},
        {"macOS icon", at(0, QByteArray("icns\0\0\x80\0", 8)), "a macOS icon"},
        {"MIME magic", at(0, QByteArray("MIME-Magic\0\n[50:text/x-orlen]\n", 29)), "file type database (MIME magic)"},
        {"public suffix list", at(0, ".DAFSA@PSL_0   \n"), "a public suffix list (DAFSA)"},
        {"LZMA stream", at(0, QByteArray("\x5d\0\0\x80\0", 5) + QByteArray(8, '\xff')), "an LZMA-compressed file"},
        // Stella names its own slots <cart>.st0 to .st9; a cartridge with
        // RAM gives a state of over 10 KiB.
        {"Stella state",
         at(0,
            QByteArray("\x0d\0\0\0"
                       "07000004state\x20\0\0\0",
                       21),
            12 * 1024),
         "The file is an Atari 2600 state of Stella; this program edits only NES save states"},
        {"Stella movie",
         at(0,
            QByteArray("\x0d\0\0\0"
                       "06000000movie",
                       17),
            12 * 1024),
         "an Atari 2600 movie of Stella; this program edits only NES save states"},
        {"Atari 7800",
         at(0, "\x01"
               "ATARI7800"),
         "an Atari 7800 game image"},
        {"Atari Lynx", at(0, QByteArray("LYNX\0\x02\0\0\x01\0", 10)), "an Atari Lynx game image"},
        {"MSX", at(0, QByteArray("AB\x10\x40\0\0\0\0\0\0\0\0\0\0\0\0", 16)), "an MSX game image"},
        {"QOI", at(0, QByteArray("qoif\0\0\0\x40\0\0\0\x30\x04\0", 14)), "a QOI picture"},
        {"DDS", at(0, QByteArray("DDS \x7c\0\0\0", 8)), "a DDS picture"},
        {"farbfeld", at(0, "farbfeld"), "a farbfeld picture"},
        {"JPEG 2000", at(0, QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12)), "a JPEG 2000 picture"},
        {"JPEG 2000 code stream", at(0, QByteArray("\xff\x4f\xff\x51", 4)), "a JPEG 2000 picture"},
        {"Sun raster", at(0, QByteArray("\x59\xa6\x6a\x95", 4)), "a Sun raster picture"},
        {"SGI", at(0, QByteArray("\x01\xda\x01\x01\0\x03", 6)), "an SGI picture"},
        {"GIMP", at(0, "gimp xcf v011"), "a GIMP picture (XCF)"},
        {"lzip", at(0, QByteArray("LZIP\x01\x0c", 6)), "an lzip-compressed file"},
        {"raw zlib stream", zlib, "a zlib-compressed file"},
        {"CD image, boot record first",
         at(0x8000,
            QByteArray("\0"
                       "CD001\x01",
                       7),
            0x14000),
         "a CD or DVD image"},
        {"Windows-1251 text", cp1251, "a text file"},
        {"KOI8-R text", koi8r, "a text file"},
        {"GB18030 text", gb18030, "a text file"},
        {"EUC-JP text", eucJp, "a text file"},
        {"Shift-JIS text, katakana", shiftJis, "a text file"},
        {"Latin-1 text", latin1, "a text file"},
        {"Windows-1250 text", cp1250, "a text file"},
        {"UTF-16 without a mark", Encoded(words, 2, false), "a text file"},
        {"Japanese in UTF-16 without a mark", Encoded(Repeat(eastAsian[0], 6000), 2, false), "a text file"},
        {"Chinese in UTF-16, big-endian, without a mark", Encoded(Repeat(eastAsian[1], 6000), 2, true), "a text file"},
        {"Korean in UTF-16 without a mark", Encoded(Repeat(eastAsian[2], 6000), 2, false), "a text file"},
        {"ISO-2022-JP text", iso2022, "a text file"},
        {"UTF-16, big-endian, without a mark", Encoded(words, 2, true), "a text file"},
        {"UTF-32", Encoded(words, 4, false), "a text file"},
        {"UTF-32, big-endian, with a mark", Encoded(QChar(0xFEFF) + words, 4, true), "a text file"},
        {"10 KB of zeros", QByteArray(10240, '\0'), "it holds one byte value throughout"},
        {"64 KB of 0xFF", QByteArray(65536, '\xff'), "it holds one byte value throughout"},
        {"a game's battery save", RandomBytes(8192, 3), "8 KiB long, the size of a game's battery save (.sav)"},
        {"a small Stella state",
         QByteArray("\x0d\0\0\0"
                    "07000004state",
                    17) +
             RandomBytes(3000, 3),
         "an Atari 2600 state of Stella"},
        {"larger than a Nesticle state", Over({}, 128 * 1024 + 1), "larger than a Nesticle state can be"},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << c.file << QString(c.refusal);
  }
  void otherFilesAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    ExpectRefusedUnchanged(Path("other.st0"), file, {refusal, "it was not changed"});
  }

  // The other side of the line: Nesticle states made by hand, whatever the
  // game keeps in battery RAM and up to the largest size, open and save,
  // changing only the bytes a save writes.
  void nesticleStatesStillOpen_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addRow("battery RAM of zeros") << NesticleState(QByteArray(kRam, '\0'));
    QTest::addRow("battery RAM of 0xFF") << NesticleState(QByteArray(kRam, '\xff'));
    QTest::addRow("random battery RAM") << NesticleState(RandomBytes(kRam, 8));
    QTest::addRow("battery RAM of text") << NesticleState(
        Repeat(QByteArray("Orlen 2, slot 1. Lives, life and magic.\n"), kRam));
    QTest::addRow("battery RAM of Latin-1 text")
        << NesticleState(Repeat(QStringLiteral("Très élevées, à côté. ").toLatin1(), kRam));
    QTest::addRow("battery RAM of UTF-16 text") << NesticleState(Encoded(Words(kRam / 2), 2, false));
    QTest::addRow("the largest a state can be") << NesticleState(RandomBytes(kRam, 8), 128 * 1024);
    QTest::addRow("ending after the Thrust marker") << NesticleState(RandomBytes(kRam, 8), 0x2797);
  }
  void nesticleStatesStillOpen() {
    QFETCH(QByteArray, file);
    const QString path = Path("nesticle.st0");
    WriteFile(path, file);
    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;
    QByteArray expected = file;
    expected.replace(kRam, qMin(0x800, file.size() - kRam), Edited(GameRam()).left(file.size() - kRam));
    QCOMPARE(after, expected);
  }

  // A file with no header of its own is a Nesticle state only under the
  // names Nesticle gives its states, .st0 to .st9, in capitals or not. Under
  // any other name it is refused, saying why, and keeps every byte: random
  // data, a headerless game dump or another console's battery save shows
  // the two other signs as a state does.
  void nesticleOnlyUnderItsNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("opens");
    const QByteArray state = NesticleState(RandomBytes(kRam, 8));
    QByteArray oneByte(0x4000, '\0');
    oneByte[kRam + 0x123] = 1;
    const struct {
      const char* name;
      QByteArray file;
      bool opens;
    } rows[] = {
        {"slot.st0", state, true},
        {"slot.st9", state, true},
        {"ZELDA2.ST5", state, true},
        {"Game.St1", state, true},
        {"slot.st0.bak", state, false},
        {"slot.st", state, false},
        {"slot.st10", state, false},
        {"slot.sta", state, false},
        {"slot.fc0", state, false},
        {"slot", state, false},
        {"st0", state, false},
        {".st0", state, false}, // no game name: Nesticle names no state so
        {"random.bin", RandomBytes(0x10000, 12), false},
        {"game.prg", RandomBytes(0x8000, 13), false},
        {"game.srm", RandomBytes(0x8000, 14), false},
        {"game.sav", RandomBytes(0x10000, 15), false},
        {"zeros and one byte.bin", oneByte, false},
    };
    for (const auto& row : rows) QTest::newRow(row.name) << QString(row.name) << row.file << row.opens;
  }
  void nesticleOnlyUnderItsNames() {
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(bool, opens);
    const QString path = Path(name);
    if (!opens) {
      // The refusal names no name under which the file would be written.
      ExpectRefusedUnchanged(path, file, {"it bears no emulator's header, and it is not a Nesticle state"});
      return;
    }
    WriteFile(path, file);
    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;
    QByteArray expected = file;
    expected.replace(kRam, 0x800, Edited(GameRam()));
    QCOMPARE(after, expected);
  }

  // The libretro cores' own states, as Lemuroid (gzip) and older front ends
  // (bare) keep them: read where each core keeps CPU RAM, and saved in the
  // form they came in, with nothing but the RAM's bytes changed.
  void coreStatesBareAndInGzip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    for (const char* core : {"fceumm", "quicknes", "mesen", "nestopia"})
      for (const char* form : {"bare", "gzip"}) {
        const QString name = QStringLiteral("libretro-cores/%1-%2.state").arg(core, form);
        const QString coreName = QString(core) == "fceumm"     ? "FCEUmm"
                                 : QString(core) == "quicknes" ? "QuickNES"
                                 : QString(core) == "mesen"    ? "Mesen"
                                                               : "Nestopia";
        // A Nestopia core state is a Nestopia state like any other, and
        // named as one bare and in gzip.
        const QString format = QString(core) != "nestopia" ? QStringLiteral("libretro %1 core (%2)").arg(coreName, form)
                               : QString(form) == "bare"   ? QStringLiteral("Nestopia (uncompressed)")
                                                           : QStringLiteral("Nestopia (gzip)");
        QTest::newRow(qPrintable(name)) << name << format;
      }
    // The first Mesen's own slot, screen picture and all.
    QTest::newRow("Mesen 0.9 slot") << "libretro-cores/orlen2-test_1.mst"
                                    << "Mesen 0.9";
  }
  void coreStatesBareAndInGzip() {
    QFETCH(QString, name);
    QFETCH(QString, format);
    ExpectSavedInItsForm(FixtureFile(name), format);
  }

  // RetroArch keeps a core's state as it is in its "MEM " block, so one of
  // a core that writes the screen picture is edited the same way there.
  void mesenNineInsideRetroArchsBlocks() {
    const QByteArray core = FixtureFile("libretro-cores/orlen2-test_1.mst");
    QByteArray state = QByteArray("RASTATE\x01MEM ") + Le32Bytes(quint32(core.size())) + core;
    state += QByteArray((8 - core.size() % 8) % 8, '\0');
    state += QByteArray("END ") + Le32Bytes(0);
    ExpectSavedInItsForm(state, "RetroArch, Mesen core (uncompressed)");
  }

private:
  // Opens `before` as the editor does, which must find `format` and the test
  // program's values; saves every value and checks that only the RAM's bytes
  // changed, in the form the state came in (gzip stays gzip).
  void ExpectSavedInItsForm(const QByteArray& before, const QString& format) {
    const QString path = Path("core.state");
    FakeFields fields;
    StateSnapshot snapshot;
    OpenCopy(path, before, &fields, &snapshot);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QString::fromStdString(snapshot.kind.Text()), format);
    ExpectPatternShown(fields);

    QByteArray after;
    SaveAllAndReopen(path, &after);
    if (QTest::currentTestFailed()) return;
    const bool gzip = before.startsWith("\x1f\x8b");
    QCOMPARE(after.startsWith("\x1f\x8b"), gzip);
    const QByteArray oldData = gzip ? FromBytes(*GzipDecode(ToBytes(before), 1 << 20)) : before;
    const QByteArray newData = gzip ? FromBytes(*GzipDecode(ToBytes(after), 1 << 20)) : after;
    const Read read = Locate(before);
    QVERIFY(read.located);
    const int ram = int(read.located->ramOffset);
    QByteArray expected = oldData;
    expected.replace(ram, 0x800, Edited(oldData.mid(ram, 0x800)));
    QCOMPARE(newData, expected);
  }

private slots:
  // A core state that starts right but is not whole is refused as damaged,
  // never handed on to Nesticle.
  void damagedCoreStatesAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");
    const QByteArray fceumm = FixtureFile("libretro-cores/fceumm-bare.state");
    const QByteArray quicknes = FixtureFile("libretro-cores/quicknes-bare.state");
    const QByteArray gzip = FixtureFile("libretro-cores/fceumm-gzip.state");
    QTest::newRow("FCEUmm, size in its header wrong") << With(fceumm, 4, 12) << "not the size of the core's state";
    QTest::newRow("QuickNES, cut short") << quicknes.left(0x1000) << "damaged";
    QTest::newRow("gzip, cut short") << gzip.left(gzip.size() / 2) << "does not decode as one whole member";
    QTest::newRow("Mesen, another format version")
        << With(FixtureFile("libretro-cores/mesen-bare.state"), 7, 12) << "format version 12";
  }
  void damagedCoreStatesAreRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    ExpectRefusedUnchanged(Path("damaged.state"), file, {refusal});
  }
};

QTEST_GUILESS_MAIN(TestRecognition)
#include "test_format_recognition.moc"
