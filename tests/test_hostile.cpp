// Hostile or broken answers from adb: the program keeps running and its log tells the truth.

#include "CVormixOculusQuest.h"
#include "adbtext.h"
#include "apkbuilder.h"
#include "deliveredfolder.h"
#include "logview.h"
#include "outsidetext.h"
#include "shippedpackage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString noHeadset = "Cannot find the Oculus Quest headset! -> Please make sure that it is "
                          "connected and has USB debugging enabled.";

// A plan value: the fake reads one line per value, so line breaks go in escaped.
QString escaped(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (u < 0x20 || u >= 0x80) {
            text += QString("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            text += QLatin1Char(c);
        }
    }
    return text;
}

// The longest time the thread's event loop went without running a timer of 1 ms while it was
// being watched.
class StallWatch
{
public:
    StallWatch()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [this] { worst = qMax(worst, since.restart()); });
        since.start();
        tick.start();
    }
    qint64 worstMs() const { return qMax(worst, since.elapsed()); }

private:
    QTimer tick;
    QElapsedTimer since;
    qint64 worst = 0;
};

// Lines of the given kind until the text is within `room` bytes of the limit.
QByteArray filled(QByteArray text, const QByteArray& line, int room)
{
    text.reserve(adbAnswerLimitBytes);
    while (text.size() + line.size() <= adbAnswerLimitBytes - room) {
        text += line;
    }
    return text;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void hugeOrOddListings_data();
    void hugeOrOddListings();
    void longSerialIsPassedOnExactly();
    void hugeErrorTextIsCut();
    void bytesThatAreNotUtf8();
    void talkativeAdbWithoutTheAnswerIsNoSuccess();
    void answersAtTheLimitKeepTheWindowAnswering_data();
    void answersAtTheLimitKeepTheWindowAnswering();
};

void TestHostile::hugeOrOddListings_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("line");

    // The largest answers that are read: just within the limit.
    const QByteArray junk = filled("", "* daemon still starting, please wait a little longer\n", 0);
    QByteArray devices = "List of devices attached\n";
    int count = 0;
    for (QByteArray line = "SERIAL0\tdevice\n"; devices.size() + line.size() <= adbAnswerLimitBytes;
         line = "SERIAL" + QByteArray::number(++count) + "\tdevice\n") {
        devices += line;
    }
    // The first few named, the rest counted: the line stays short.
    const QString severalHeadsets =
        QStringLiteral("More than one device is connected (%1, %2, %3, %4, %5 more)! -> Please "
                       "connect only the Oculus Quest headset and try again.")
            .arg("SERIAL0", "SERIAL1", "SERIAL2", "SERIAL3")
            .arg(count - 4);
    QTest::newRow("1 MiB without a device line") << junk << noHeadset;
    QTest::newRow("1 MiB of device lines") << devices << severalHeadsets;
    QTest::newRow("1 MiB on one line") << QByteArray(1 << 20, 'x') << noHeadset;
    QTest::newRow("control bytes") << QByteArray("\x1b[31m\x07\x08\x7f\r\r\n\x0c", 12) << noHeadset;
}

void TestHostile::hugeOrOddListings()
{
    QFETCH(QByteArray, listing);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan("run devices\nout=" + escaped(listing) + "\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QFETCH(QString, line);
    QCOMPARE(result.lines, QStringList{line});
    QCOMPARE(result.runs, QList<QStringList>{{"devices"}});
}

void TestHostile::longSerialIsPassedOnExactly()
{
    const QString serial = QString(4096, QLatin1Char('S'));
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan(serial) + "run -s * install\nout=Success\\n\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QCOMPARE(result.lines.size(), 2);
    QVERIFY(result.lines[1].startsWith("Package installed successfully!"));
    // The questions' one run before the install and the check after it name it too.
    QCOMPARE(result.runs.size(), 5);
    for (int i = 2; i < 5; ++i) {
        QCOMPARE(result.runs[i].mid(0, 2), QStringList({"-s", serial}));
    }
    QCOMPARE(result.runs[3].value(2), QString("install"));
}

void TestHostile::hugeErrorTextIsCut()
{
    const QByteArray error =
        filled("adb: failed to install: ", "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE] ", 8) +
        "THE END\n";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(quietTrackingPlan() + oneHeadsetPlan("S1") +
                             "run -s S1 install\nerr=" + escaped(error) + "\nexit=1\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    QElapsedTimer clock;
    clock.start();
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    qInfo("click with a 1 MiB error text took %lld ms", clock.elapsed());

    QCOMPARE(result.lines.size(), 2);
    // The whole text would be one line of a megabyte; the debug log has it all.
    QCOMPARE(result.lines[1],
             "Error installing Package: " + QString::fromLatin1(error.left(1000)) +
                 QString(" [... %1 more characters left out; the whole text is in the debug log]")
                     .arg(error.size() - 1000) +
                 " -> The headset has not enough free space. Please free some space on the "
                 "headset and try again.");
}

void TestHostile::bytesThatAreNotUtf8()
{
    DeliveredFolder folder;
    QVERIFY(
        folder.writePlan(oneHeadsetPlan("S1") +
                         "run -s S1 install\nerr=adb: failed \\xff\\xfe\\xc3(\\x80\\n\nexit=1\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QCOMPARE(result.lines.size(), 2);
    const QString shown = result.lines[1];
    QVERIFY2(shown.startsWith("Error installing Package: adb: failed "), qPrintable(shown));
    // Undecodable bytes show as replacement characters; nothing after them is lost.
    QVERIFY(shown.contains(QChar::ReplacementCharacter));
    QVERIFY(shown.contains("("));
}

void TestHostile::talkativeAdbWithoutTheAnswerIsNoSuccess()
{
    // Far more than a pipe holds, all on standard output, and exit 0: nothing reached the headset.
    const QByteArray chatter = filled("", "Performing Streamed Install\n", 0);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(quietTrackingPlan() + oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=" + escaped(chatter) + "\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QCOMPARE(result.lines.size(), 2);
    QVERIFY2(result.lines[1].startsWith("Error installing Package: The headset gave no answer"),
             qPrintable(result.lines[1].left(200)));
}

void TestHostile::answersAtTheLimitKeepTheWindowAnswering_data()
{
    // The plan's rules for the install's questions, what the log's last line starts with, and
    // whether the package's attributes all name one long string.
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("hostilePackage");

    const QByteArray dumpsys =
        filled("Packages:\n  Package [com.Vormix.VormixViewer] (1f2e3d):\n    versionCode=1 "
               "minSdk=23 targetSdk=29\n    versionName=1.0\n",
               "    User 0: ceDataInode=0 installed=true hidden=false\n", 64);
    const QByteArray df = filled("Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/block "
                                 "1000000 1 999999 1% /data ",
                                 "1% ", 64);
    // One line: blanks, then a word that is no attribute, then one that is.
    const QByteArray devices =
        filled("List of devices attached\nS1\tdevice", " ", 64) + "x model:y\n";
    auto rule = [](const char* words, const QByteArray& out) {
        return "run " + QByteArray(words) + "\nout=" + escaped(out).toUtf8() + "\n";
    };
    const QString installed = "Package installed successfully!";
    QTest::newRow("a plain package, plain answers") << QByteArray() << installed << false;
    QTest::newRow("the hostile package alone") << QByteArray() << installed << true;
    QTest::newRow("dumpsys at the limit")
        << rule("-s S1 shell dumpsys", dumpsys) << installed << true;
    QTest::newRow("df at the limit, one line of words")
        << rule("-s S1 shell df", df) << installed << true;
    QTest::newRow("getprop at the limit, blanks")
        << rule("-s S1 shell getprop", filled("", " ", 8) + "29\n") << installed << true;
    QTest::newRow("devices at the limit, one long line")
        << rule("devices", devices) << "The Oculus Quest headset is not ready" << true;
    QTest::newRow("devices at the limit, one device a line")
        << rule("devices", filled("List of devices attached\n",
                                  "R58M123\tunauthorized usb:1-1 transport_id:1\n", 64))
        << "More than one device is connected" << true;
    QTest::newRow("devices past the limit")
        << rule("devices", devices + QByteArray(128, ' '))
        << "adb is not working (adb's answer was longer than" << true;
}

void TestHostile::answersAtTheLimitKeepTheWindowAnswering()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, verdict);
    QFETCH(bool, hostilePackage);

    // A manifest at the package's limit whose attributes all name one long string: 20 KB on disk.
    testapk::Manifest hostile;
    hostile.longString = std::string(1000000, 'n');
    hostile.attributesNamedLong = hostilePackage ? 100000 : 0;
    hostile.package = "com.Vormix.VormixViewer";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(QString::fromUtf8(rules) + oneHeadsetPlan("S1")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    auto* shipped = dialog.findChild<ShippedPackage*>();
    QVERIFY(shipped);

    // Read on the window's thread when the file watcher tells of the change, and again by the
    // install before the transfer.
    QSignalSpy changed(shipped, &ShippedPackage::changed);
    QFile package(folder.apkFile());
    QVERIFY(package.open(QIODevice::WriteOnly | QIODevice::Truncate));
    package.write(QByteArray::fromStdString(testapk::apk(hostile)));
    package.close();
    const StallWatch watch;
    QVERIFY(changed.wait());
    QTRY_COMPARE(shipped->manifest().read, ApkManifest::Read::Ok);
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QVERIFY(!result.lines.isEmpty());
    QVERIFY2(result.lines.last().startsWith(verdict), qPrintable(result.lines.last().left(300)));
    // The goal is 50 ms, printed here; the bound only catches a read that grows with the square
    // of its size (minutes for this package), and leaves room for a slow machine under the
    // sanitizers, where the listing of devices takes some 2 s.
    qInfo("worst stall of the event loop: %lld ms", watch.worstMs());
    QVERIFY2(watch.worstMs() < 20000, qPrintable(QString::number(watch.worstMs())));
}

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"
