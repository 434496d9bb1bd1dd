// Hostile or broken answers from adb: the program keeps running and its log tells the truth.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "logview.h"
#include "outsidetext.h"

#include <QElapsedTimer>
#include <QTest>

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
};

void TestHostile::hugeOrOddListings_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("line");

    QByteArray junk;
    while (junk.size() < (1 << 20)) {
        junk += "* daemon still starting, please wait a little longer\n";
    }
    QByteArray devices = "List of devices attached\n";
    int count = 0;
    for (; devices.size() < (1 << 20); ++count) {
        devices += "SERIAL" + QByteArray::number(count) + "\tdevice\n";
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
    // The three questions before the install and the check after it name it too.
    QCOMPARE(result.runs.size(), 7);
    for (int i = 2; i < 7; ++i) {
        QCOMPARE(result.runs[i].mid(0, 2), QStringList({"-s", serial}));
    }
    QCOMPARE(result.runs[5].value(2), QString("install"));
}

void TestHostile::hugeErrorTextIsCut()
{
    QByteArray error = "adb: failed to install: ";
    while (error.size() < (1 << 20)) {
        error += "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE] ";
    }
    error += "THE END\n";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + "run -s S1 install\nerr=" + escaped(error) +
                             "\nexit=1\n"));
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
    QByteArray chatter;
    while (chatter.size() < (1 << 20)) {
        chatter += "Performing Streamed Install\n";
    }
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + "run -s S1 install\nout=" + escaped(chatter) +
                             "\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QCOMPARE(result.lines.size(), 2);
    QVERIFY2(result.lines[1].startsWith("Error installing Package: The headset gave no answer"),
             qPrintable(result.lines[1].left(200)));
}

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"
