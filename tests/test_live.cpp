// The link to a running RetroArch, where no RetroArch is needed: the
// addresses the tool and the editor take, and what a load or save says when
// nothing answers. The real RetroArch and a stand-in for its odd answers
// are in live_test.sh.
#include "state/process.h"
#include "live/retroarch_link.h"
#include "support.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <optional>
#include <string>

using namespace orlen2;
using namespace testing;

namespace {

// UDP port 1 on this machine: nothing listens there.
LiveAddress Closed() { return {"127.0.0.1", 1}; }

} // namespace

// Qt test object: QtTest runs its private slots in declaration order, and each slot ending in
// _data supplies the rows for the slot of the same name without that suffix.
class TestLive : public QObject {
  Q_OBJECT

private slots:
  void addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host and port") << "127.0.0.1:55400" << true << "127.0.0.1" << 55400 << "127.0.0.1:55400";
    QTest::newRow("host only") << "192.168.1.20" << true << "192.168.1.20" << 55355 << "192.168.1.20:55355";
    QTest::newRow("port only") << ":55400" << true << "127.0.0.1" << 55400 << "127.0.0.1:55400";
    QTest::newRow("localhost") << "localhost:2" << true << "localhost" << 2 << "localhost:2";
    QTest::newRow("IPv6 with port") << "[::1]:55400" << true << "::1" << 55400 << "[::1]:55400";
    QTest::newRow("IPv6 alone") << "[::1]" << true << "::1" << 55355 << "[::1]:55355";
    QTest::newRow("highest port") << ":65535" << true << "127.0.0.1" << 65535 << "127.0.0.1:65535";
    // Unbracketed IPv6 is accepted too. In the next row, "::1:55400" is expected to split into
    // host "::1" and port 55400, so the last group is taken as the port.
    QTest::newRow("IPv6 without brackets") << "::1" << true << "::1" << 55355 << "[::1]:55355";
    QTest::newRow("IPv6 without brackets, with port") << "::1:55400" << true << "::1" << 55400 << "[::1]:55400";
    QTest::newRow("IPv6 in full") << "[2001:db8:0:0:0:0:0:1]:7" << true << "2001:db8:0:0:0:0:0:1" << 7
                                  << "[2001:db8:0:0:0:0:0:1]:7";
    // Rows from here on must be refused. Their host, port and shown columns are placeholders that
    // addresses() never fetches.
    QTest::newRow("IPv4 written short") << "127.1:55355" << false << "" << 0 << "";
    QTest::newRow("IPv4 part past 255") << "127.0.0.256" << false << "" << 0 << "";
    QTest::newRow("IPv6 with two gaps") << "[1::2::3]" << false << "" << 0 << "";
    QTest::newRow("hexadecimal IPv4") << "7f.0.0.1" << false << "" << 0 << "";
    QTest::newRow("port 0") << ":0" << false << "" << 0 << "";
    QTest::newRow("port too high") << ":65536" << false << "" << 0 << "";
    QTest::newRow("port not a number") << "127.0.0.1:http" << false << "" << 0 << "";
    QTest::newRow("port with a sign") << "127.0.0.1:+80" << false << "" << 0 << "";
    QTest::newRow("colon without port") << "127.0.0.1:" << false << "" << 0 << "";
    QTest::newRow("bracket not closed") << "[::1:80" << false << "" << 0 << "";
    QTest::newRow("text after the bracket") << "[::1]80" << false << "" << 0 << "";
    QTest::newRow("a host name") << "retroarch.example:55355" << false << "" << 0 << "";
    QTest::newRow("a blank") << "127.0.0.1 :1" << false << "" << 0 << "";
  }
  // Parses each row's text and compares whether a value came back. Valid rows then also check the
  // host, the port, and that Text() writes the address back in the form given in shown.
  void addresses() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<LiveAddress> address = ParseLiveAddress(text.toStdString());
    QCOMPARE(address.has_value(), valid);
    if (!valid) return;
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(address->host), host);
    QCOMPARE(int(address->port), port);
    QCOMPARE(QString::fromStdString(address->Text()), shown);
  }

  // Nothing answers: load and save report it with the address and the way
  // to switch network commands on, and leave the fields and pointer alone.
  void noRetroArch() {
    Harness harness;
    FakeFields fields = AllValid();
    RetroArchLink link(Closed(), {100, 2});
    // LoadLive must fail against the closed port. Comparing with a fresh AllValid() works because
    // that helper builds the same texts on every call, so any write into the fields would show.
    QVERIFY(!harness.process.LoadLive(fields, link));
    QCOMPARE(harness.reporter.Last(),
             std::string("Could not read from \"RetroArch at 127.0.0.1:1\": ") + kRetroArchSilent);
    QCOMPARE(fields.texts, AllValid().texts);
    // The save is tried on the same link after the failed load. Reporter's Last() now holds only
    // the save's message, which uses "write to" where the load used "read from".
    QVERIFY(!harness.process.SaveLive(fields, link));
    QCOMPARE(harness.reporter.Last(),
             std::string("Could not write to \"RetroArch at 127.0.0.1:1\": ") + kRetroArchSilent);
    // The busy pointer must be off again after both failures.
    QVERIFY(!harness.busy.busy);
  }

  // A value that is no byte is refused before anything is sent.
  void valuesAreCheckedFirst() {
    Harness harness;
    FakeFields fields = AllValid();
    // "300" exceeds a byte. The save must refuse it without sending anything, yet the message
    // still names the link's address, as the network failures do.
    fields.texts[NumericField::Life] = "300";
    RetroArchLink link(Closed(), {100, 2});
    QVERIFY(!harness.process.SaveLive(fields, link));
    QCOMPARE(harness.reporter.Last(),
             std::string("Could not write to \"RetroArch at 127.0.0.1:1\": Life holds \"300\", "
                         "which is not a value from 0 to 255; nothing was saved"));
  }

  // A save into the running game, against the stand-in for RetroArch
  // (live/fake_retroarch.py): RetroArch started again with another game of
  // the same name (another checksum) is refused; a read-back that gets no
  // answer says the values may already be written.
  void saveChecksTheGameAndSaysWhatItKnows_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("another game of the same name")
        << "restarted"
        << "RetroArch now runs \"Orlen 2, fake\" (another game of that name: its checksum is 0ddba11a, not 0badf00d), "
           "not the game whose values were loaded; nothing was written";
    QTest::newRow("another game of the same name before the writes")
        << "restarted-after-read" // as orlen2-state set does, with no game loaded first
        << "RetroArch now runs \"Orlen 2, fake\" (another game of that name: its checksum is 0ddba11a, not 0badf00d), "
           "not the game whose values were read; nothing was written";
    QTest::newRow("another game of the same name after the writes")
        << "restarted-after-write"
        << "RetroArch now runs \"Orlen 2, fake\" (another game of that name: its checksum is 0ddba11a, not 0badf00d), "
           "not the game whose values were read; the values may have been written into it";
    QTest::newRow("read-back lost") << "deaf-after-write"
                                    << "The values were sent and may already be written, but reading them back "
                                       "failed (RetroArch is not running";
  }
  void saveChecksTheGameAndSaysWhatItKnows() {
    QFETCH(QString, mode);
    QFETCH(QString, message);
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) QSKIP("no python3 for the stand-in of RetroArch");
    QProcess fake;
    fake.start(python, {ORLEN2_FAKE_RETROARCH, mode});
    QVERIFY(fake.waitForStarted());
    const auto stop = qScopeGuard([&fake] {
      fake.kill();
      fake.waitForFinished();
    });
    QVERIFY(fake.waitForReadyRead(10000));
    RetroArchLink link({"127.0.0.1", quint16(fake.readLine().trimmed().toUInt())}, {200, 2});
    Harness harness;
    FakeFields fields = AllValid();
    StateSnapshot loaded;
    // The "restarted-after-read" row skips the load, so SaveLive gets no snapshot (nullptr). The
    // expected message then speaks of values that were "read" rather than "loaded".
    const bool load = mode != "restarted-after-read";
    if (load) QVERIFY2(harness.process.LoadLive(fields, link, &loaded), harness.reporter.Last().c_str());
    fields.texts[NumericField::Lives] = "7";
    // Every row expects the save to fail, with all fields selected.
    QVERIFY(!harness.process.SaveLive(fields, link, FieldSelection().set(), load ? &loaded : nullptr));
    QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains(message), harness.reporter.Last().c_str());
    // When the read-back is lost, the message must also point the user at the show command to
    // check what was written.
    if (mode == "deaf-after-write")
      QVERIFY2(QString::fromStdString(harness.reporter.Last()).contains("orlen2-state show --retroarch"),
               harness.reporter.Last().c_str());
  }

private:
  // Gives all eight numeric fields texts from 0 to 255, so any refusal in a test comes only from
  // the text that test changes.
  static FakeFields AllValid() {
    FakeFields fields;
    fields.texts = {{NumericField::Lives, "7"},       {NumericField::Magic, "100"},
                    {NumericField::Life, "200"},      {NumericField::Sword, "5"},
                    {NumericField::MagicLevel, "4"},  {NumericField::LifeLevel, "6"},
                    {NumericField::LifePotions, "3"}, {NumericField::MagicContainers, "2"}};
    return fields;
  }
};

// Builds main() with a QCoreApplication and no GUI. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLive)
#include "test_live.moc"
