// The pure readers of adb's answers and the builders of its argument lists.

#include "adbresult.h"
#include "adbtext.h"
#include "adbwire.h"
#include "adbwords.h"
#include "devicelines.h"
#include "headsetstatus.h"
#include "viewerpackage.h"

#include <QElapsedTimer>
#include <QTest>

class TestAdbText : public QObject
{
    Q_OBJECT

private slots:
    void deviceListing_data();
    void deviceListing();
    void deviceLine_data();
    void deviceLine();
    void lineStartingWithATabIsNoDeviceAnywhere();
    void longDeviceLinesTakeLinearTime_data();
    void longDeviceLinesTakeLinearTime();
    void manyTrackingFramesTakeLinearTime();
    void bytesToText_data();
    void bytesToText();
    void viewerListed_data();
    void viewerListed();
    void storageRoot_data();
    void storageRoot();
    void cleanupRunNamesTheFivePathsInOrder();
    void cutForLog_data();
    void cutForLog();
    void cleanupProblem_data();
    void cleanupProblem();
    void failureText_data();
    void failureText();
    void timeLimitReadsTheSameWhereverItIsTold();
};

void TestAdbText::deviceListing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("state");

    const QString header = "List of devices attached\n";
    QTest::newRow("no headset") << header + "\n"
                                << 0 << ""
                                << "";
    QTest::newRow("nothing at all") << "" << 0 << ""
                                    << "";
    QTest::newRow("one authorised") << header + "1WMHH8\tdevice\n\n"
                                    << 1 << "1WMHH8"
                                    << "device";
    QTest::newRow("unauthorised") << header + "1WMHH8\tunauthorized\n\n"
                                  << 1 << "1WMHH8"
                                  << "unauthorized";
    QTest::newRow("two headsets") << header + "S1\tdevice\nS2\tdevice\n\n"
                                  << 2 << "S1"
                                  << "device";
    QTest::newRow("server notices before the header")
        << "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n" +
               header + "1WMHH8\tdevice\n\n"
        << 1 << "1WMHH8"
        << "device";
    QTest::newRow("trailing line without a TAB") << header + "1WMHH8\tdevice\nsomething else\n"
                                                 << 1 << "1WMHH8"
                                                 << "device";
    QTest::newRow("CRLF line ends") << "List of devices attached\r\n1WMHH8\tdevice\r\n\r\n"
                                    << 1 << "1WMHH8"
                                    << "device";
    QTest::newRow("no final newline") << header + "1WMHH8\tdevice" << 1 << "1WMHH8"
                                      << "device";
    QTest::newRow("serial with a blank") << header + "my phone\tdevice\n"
                                         << 1 << "my phone"
                                         << "device";
    QTest::newRow("network serial") << header + "127.0.0.1:40123\tdevice\n"
                                    << 1 << "127.0.0.1:40123"
                                    << "device";
    QTest::newRow("state in another case") << header + "S\tDevice\n"
                                           << 1 << "S"
                                           << "Device";
    QTest::newRow("state with a blank after it") << header + "S\tdevice \n"
                                                 << 1 << "S"
                                                 << "device ";
}

void TestAdbText::deviceListing()
{
    QFETCH(QString, output);
    const DeviceListing listing = parseDeviceListing(output);
    QTEST(listing.deviceCount, "count");
    QTEST(listing.serial, "serial");
    QTEST(listing.state, "state");
}

void TestAdbText::deviceLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("transportId");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("usb");

    QTest::newRow("listing") << "1WMHH8\tdevice" << true << "1WMHH8"
                             << "device"
                             << ""
                             << ""
                             << ""
                             << "";
    QTest::newRow("listing, a state of several words")
        << "S1\tno permissions (missing udev rules? user is in the plugdev group); see "
           "[http://developer.android.com/tools/device.html]"
        << true << "S1"
        << "no permissions (missing udev rules? user is in the plugdev group); see "
           "[http://developer.android.com/tools/device.html]"
        << ""
        << ""
        << ""
        << "";
    QTest::newRow("long listing, USB")
        << "1WMHH8           device usb:1-1 product:hollywood model:Quest_2 device:hollywood "
           "transport_id:1"
        << true << "1WMHH8"
        << "device"
        << "Quest 2"
        << "1"
        << "hollywood"
        << "1-1";
    QTest::newRow("long listing, USB behind a hub")
        << "2G0YC5ZF9F0A3Z   device usb:3-2.4.1 product:eureka model:Quest_3S device:eureka "
           "transport_id:12"
        << true << "2G0YC5ZF9F0A3Z"
        << "device"
        << "Quest 3S"
        << "12"
        << "eureka"
        << "3-2.4.1";
    QTest::newRow("long listing, TCP with a TAB")
        << "127.0.0.1:5601\tdevice product:vr model:Quest device:vr transport_id:7" << true
        << "127.0.0.1:5601"
        << "device"
        << "Quest"
        << "7"
        << "vr"
        << "";
    // As "adb devices -l" and "adb track-devices -l" give a device that waits for its prompt.
    QTest::newRow("long listing, unauthorized")
        << "1WMHH8           unauthorized usb:1-1.2 transport_id:3" << true << "1WMHH8"
        << "unauthorized"
        << ""
        << "3"
        << ""
        << "1-1.2";
    QTest::newRow("long listing, several words of state")
        << "S1 no permissions (user alice is not in the plugdev group); see "
           "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:4"
        << true << "S1"
        << "no permissions (user alice is not in the plugdev group); see "
           "[http://developer.android.com/tools/device.html]"
        << ""
        << "4"
        << ""
        << "1-1";
    QTest::newRow("long listing, empty words")
        << "S1 device usb: product: model: transport_id:2" << true << "S1"
        << "device"
        << ""
        << "2"
        << ""
        << "";
    // Without a TAB: blanks, the serial, spaces, and the rest of one line.
    QTest::newRow("long listing, leading blanks")
        << "   1WMHH8    device usb:1-1 transport_id:5" << true << "1WMHH8"
        << "device"
        << ""
        << "5"
        << ""
        << "1-1";
    QTest::newRow("long listing, a final newline") << "S1 device transport_id:2\n"
                                                   << true << "S1"
                                                   << "device"
                                                   << ""
                                                   << "2"
                                                   << ""
                                                   << "";
    QTest::newRow("a no-break space is part of the serial")
        << QString::fromUtf8("S1\u00a0X device transport_id:2") << true
        << QString::fromUtf8("S1\u00a0X") << "device"
        << ""
        << "2"
        << ""
        << "";
    QTest::newRow("two lines in one") << "S1 device\nS2 device transport_id:3" << false << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "";
    QTest::newRow("another blank than a space after the serial")
        << "S1\vdevice transport_id:2" << false << ""
        << ""
        << ""
        << ""
        << ""
        << "";
    // No serial to hand to "-s": neither the listing nor the tracking counts it.
    QTest::newRow("starts with a TAB") << "\tdevice" << false << ""
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "";
    QTest::newRow("long listing, starts with a TAB")
        << "\tS1 device model:Quest transport_id:1" << false << ""
        << ""
        << ""
        << ""
        << ""
        << "";
    QTest::newRow("header") << "List of devices attached" << false << ""
                            << ""
                            << ""
                            << ""
                            << ""
                            << "";
    QTest::newRow("server notice") << "* daemon started successfully" << false << ""
                                   << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "";
    QTest::newRow("a word with a colon") << "adb: stray line" << false << ""
                                         << ""
                                         << ""
                                         << ""
                                         << ""
                                         << "";
}

void TestAdbText::deviceLine()
{
    QFETCH(QString, line);
    const std::optional<DeviceLine> device = readDeviceLine(line);
    QTEST(device.has_value(), "device");
    if (device) {
        QTEST(device->serial, "serial");
        QTEST(device->state, "state");
        QTEST(device->model, "model");
        QTEST(device->transportId, "transportId");
        QTEST(device->product, "product");
        QTEST(device->usb, "usb");
    }
}

void TestAdbText::longDeviceLinesTakeLinearTime_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("model");

    // The long listing's words were found by a regular expression that tried every blank as
    // their start: 3.5 s for 64 K blanks, hours at the limit.
    const QString blanks(adbAnswerLimitBytes - 32, QLatin1Char(' '));
    QTest::newRow("blanks, a word, then an attribute") << "S1\tdevice" + blanks + "x model:Quest_2"
                                                       << "device" + blanks + "x"
                                                       << "Quest 2";
    QTest::newRow("blanks, then a word that ends like one") << "S1\tdevice" + blanks + "xmodel:"
                                                            << "device" + blanks + "xmodel:"
                                                            << "";
    QTest::newRow("blanks between attributes")
        << "S1\tdevice" + blanks + "model:a" + blanks + "transport_id:1"
        << "device"
        << "a";
    QTest::newRow("attributes up to the limit")
        << "S1\tdevice" + QString(" usb:1").repeated(adbAnswerLimitBytes / 6 - 8) + " model:q"
        << "device"
        << "q";
}

void TestAdbText::longDeviceLinesTakeLinearTime()
{
    QFETCH(QString, line);
    // Far above what a linear read takes on a slow machine under the sanitizers.
    constexpr qint64 limitMs = 30000;
    QElapsedTimer clock;
    clock.start();
    const std::optional<DeviceLine> device = readDeviceLine(line);
    const qint64 ms = clock.elapsed();
    QVERIFY(device);
    QCOMPARE(device->serial, QStringLiteral("S1"));
    QTEST(device->state, "state");
    QTEST(device->model, "model");
    QVERIFY2(ms < limitMs, qPrintable(QString::number(ms)));
}

void TestAdbText::manyTrackingFramesTakeLinearTime()
{
    // Each frame taken once moved the rest of the buffer: 3.3 s for a megabyte of them, and the
    // square of it for more.
    QByteArray buffer = QByteArray("0000").repeated(1 << 20) + "000aS1\tdevice\n" + "00";
    QByteArray payload;
    int taken = 0;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(takeTrackFrames(buffer, payload, taken), TrackFrame::Taken);
    const qint64 ms = clock.elapsed();
    QCOMPARE(taken, (1 << 20) + 1);
    QCOMPARE(payload, QByteArray("S1\tdevice\n"));
    QCOMPARE(buffer, QByteArray("00"));
    QVERIFY2(ms < 30000, qPrintable(QString::number(ms)));

    // Garbage after whole frames: they count, and the stream cannot be followed further.
    buffer = "0010S1\tunauthorized\nzzzz";
    QCOMPARE(takeTrackFrames(buffer, payload, taken), TrackFrame::Garbage);
    QCOMPARE(taken, 1);
    QCOMPARE(payload, QByteArray("S1\tunauthorized\n"));
    QCOMPARE(buffer, QByteArray("zzzz"));
}

// The listing that the flows read and the tracking that the status line follows give one answer.
void TestAdbText::lineStartingWithATabIsNoDeviceAnywhere()
{
    const QString listing = "List of devices attached\n\tdevice\nS1\tdevice\n\n";
    const DeviceListing listed = parseDeviceListing(listing);
    QCOMPARE(listed.deviceCount, 1);
    QCOMPARE(listed.serial, QString("S1"));
    QCOMPARE(readyHeadsetSerial(listed), QString("S1"));

    const HeadsetStatus tracked = classifyDevices(readDeviceLines("\tdevice\nS1\tdevice\n"));
    QCOMPARE(tracked.kind, HeadsetStatus::Ready);
    QCOMPARE(tracked.serial, QString("S1"));
    QCOMPARE(classifyDevices(readDeviceLines("\tdevice\n")).kind, HeadsetStatus::NoHeadset);
    QCOMPARE(parseDeviceListing("\tdevice\n").deviceCount, 0);
}

void TestAdbText::bytesToText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("withoutBreaks");

    QTest::newRow("CRLF lines") << QByteArray("A\r\nB\r\n") << "A\r\nB\r\n"
                                << "AB";
    QTest::newRow("only line breaks") << QByteArray("\r\n\n\r") << "\r\n\n\r"
                                      << "";
    QTest::newRow("blanks and tabs stay") << QByteArray(" /sdcard\t\n") << " /sdcard\t\n"
                                          << " /sdcard\t";
    QTest::newRow("cut at NUL") << QByteArray("/sdcard\0garbage", 15) << "/sdcard"
                                << "/sdcard";
    QTest::newRow("NUL first") << QByteArray("\0abc", 4) << ""
                               << "";
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                         "e")
                           << QString::fromUtf8("Grüße") << QString::fromUtf8("Grüße");
    QTest::newRow("empty") << QByteArray() << ""
                           << "";
}

void TestAdbText::bytesToText()
{
    QFETCH(QByteArray, bytes);
    QTEST(adbBytesToText(bytes), "text");
    QTEST(adbBytesToText(withoutLineBreaks(bytes)), "withoutBreaks");
}

void TestAdbText::viewerListed_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<bool>("listed");

    QTest::newRow("the viewer") << "package:com.Vormix.VormixViewer\n" << true;
    QTest::newRow("the viewer, CRLF") << "package:com.Vormix.VormixViewer\r\n" << true;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("only a longer name") << "package:com.Vormix.VormixViewer.beta\n" << false;
    QTest::newRow("only a name that contains it") << "package:org.example.com.Vormix.VormixViewer\n"
                                                  << false;
    QTest::newRow("among others")
        << "package:com.Vormix.VormixViewer.beta\npackage:com.Vormix.VormixViewer\n"
        << true;
    QTest::newRow("an error text on stdout") << "Error: could not access the Package Manager\n"
                                             << false;
    QTest::newRow("blank around it") << " package:com.Vormix.VormixViewer\n" << false;
}

void TestAdbText::viewerListed()
{
    QFETCH(QString, listing);
    QTEST(listsViewerPackage(listing), "listed");
}

void TestAdbText::storageRoot_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("/sdcard") << "/sdcard" << true;
    QTest::newRow("emulated") << "/storage/emulated/0" << true;
    QTest::newRow("dots, dashes, underscores") << "/mnt/user_0/a-b.c" << true;
    QTest::newRow("dotted folder names") << "/mnt/.hidden/..data/x.." << true;
    QTest::newRow("parent folder") << "/sdcard/.." << false;
    QTest::newRow("parent folder inside") << "/sdcard/../../system" << false;
    QTest::newRow("current folder") << "/sdcard/./x" << false;
    // The clean-up would reach everything on the headset.
    QTest::newRow("root only") << "/" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("relative") << "sdcard" << false;
    QTest::newRow("blank inside") << "/sd card" << false;
    QTest::newRow("blank around") << " /sdcard" << false;
    QTest::newRow("trailing blank") << "/sdcard " << false;
    QTest::newRow("semicolon") << "/sdcard;reboot" << false;
    QTest::newRow("command substitution") << "/sdcard$(reboot)" << false;
    QTest::newRow("backtick") << "/sdcard`id`" << false;
    QTest::newRow("newline") << "/sdcard\nreboot" << false;
    QTest::newRow("glob") << "/sdcard/*" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("/sdcärd") << false;
    QTest::newRow("not found text") << "/system/bin/sh: echo $EXTERNAL_STORAGE: not found" << false;
}

void TestAdbText::storageRoot()
{
    QFETCH(QString, root);
    QTEST(isAcceptedStorageRoot(root), "accepted");
}

void TestAdbText::cleanupRunNamesTheFivePathsInOrder()
{
    const QStringList expected{"-s",
                               "S1",
                               "shell",
                               "rm",
                               "-r",
                               "/sdcard/UE4Game/VormixVRViewer",
                               "/sdcard/UE4Game/UE4CommandLine.txt",
                               "/sdcard/obb/com.Vormix.VormixViewer",
                               "/sdcard/Android/obb/com.Vormix.VormixViewer",
                               "/sdcard/Download/obb/com.Vormix.VormixViewer",
                               ";",
                               "echo",
                               "cleanup-ended"};
    QCOMPARE(cleanupArguments("S1", "/sdcard"), expected);
    // A trailing "/" of the storage answer is dropped before the suffixes are appended.
    QCOMPARE(cleanupPaths(normalizedStorageRoot("/sdcard/")).first(),
             QString("/sdcard/UE4Game/VormixVRViewer"));
    QCOMPARE(normalizedStorageRoot("/storage/emulated/0//"), QString("/storage/emulated/0"));
    QCOMPARE(normalizedStorageRoot("/"), QString("/"));
    QVERIFY(!isAcceptedStorageRoot(normalizedStorageRoot("//")));
}

void TestAdbText::cutForLog_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");

    const QString note = " [... %1 more characters left out; the whole text is in the debug log]";
    QTest::newRow("short") << "adb: failed" << 20 << "adb: failed";
    QTest::newRow("exactly the limit") << "0123456789" << 10 << "0123456789";
    QTest::newRow("one over") << "0123456789X" << 10 << "0123456789" + note.arg(1);
    QTest::newRow("long") << QString(5000, 'x') << 1000 << QString(1000, 'x') + note.arg(4000);
    // A character outside the BMP is two UTF-16 units; it is never split.
    QTest::newRow("surrogate pair at the cut")
        << "abc" + QString::fromUtf8("\xf0\x9f\x98\x80") + "de" << 4 << "abc" + note.arg(4);
}

void TestAdbText::cutForLog()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QTEST(::cutForLog(text, limit), "shown");
}

void TestAdbText::cleanupProblem_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("runFailed");

    const QByteArray missing =
        "rm: /sdcard/obb/com.Vormix.VormixViewer: No such file or directory\n";
    // The shell's echo after rm, whatever rm's own status.
    const QByteArray ended = "cleanup-ended\n";
    QTest::newRow("all removed") << true << 0 << ended << QByteArray() << "" << false;
    QTest::newRow("only missing paths") << true << 0 << ended << missing + missing << "" << false;
    QTest::newRow("a path refused among missing ones")
        << true << 0 << ended
        << missing + "rm: /sdcard/UE4Game/VormixVRViewer/Saved: Permission denied\n"
        << "rm could not remove \u2068/sdcard/UE4Game/VormixVRViewer/Saved\u2069 (\u2068Permission "
           "denied\u2069)"
        << false;
    QTest::newRow("without shell v2, on standard output")
        << true << 0 << "rm: /sdcard/UE4Game/UE4CommandLine.txt: Read-only file system\n" + ended
        << QByteArray()
        << "rm could not remove \u2068/sdcard/UE4Game/UE4CommandLine.txt\u2069 (\u2068Read-only "
           "file system\u2069)"
        << false;
    QTest::newRow("adb's own error") << true << 1 << QByteArray() << QByteArray("error: closed\n")
                                     << "the clean-up failed: \u2068error: closed\u2069" << true;
    QTest::newRow("headset gone before the shell opened")
        << true << 1 << QByteArray() << QByteArray("error: device 'S1' not found\n")
        << "the clean-up failed: \u2068error: device 'S1' not found\u2069" << true;
    // The headset went as the shell opened or in the middle of rm: adb 29 ends silent with 0.
    QTest::newRow("shell ended before rm") << true << 0 << QByteArray() << QByteArray()
                                           << "the headset's shell ended before rm did" << true;
    QTest::newRow("rm's words, then the shell ended")
        << true << 0 << QByteArray() << missing << "" << true;
    QTest::newRow("connection closed with a code")
        << true << 1 << QByteArray() << QByteArray() << "adb exited with code 1" << true;
    QTest::newRow("not started") << false << 0 << QByteArray() << QByteArray()
                                 << "adb could not be started" << true;
}

void TestAdbText::cleanupProblem()
{
    AdbRunResult run;
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    run.started = started;
    run.exitCode = exitCode;
    run.standardOutput = out;
    run.standardError = err;
    QTEST(::cleanupProblem(run), "problem");
    QTEST(cleanupRunFailed(run), "runFailed");
}

void TestAdbText::failureText_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("failure");

    QTest::newRow("success") << true << false << 0 << QByteArray("Success\n") << QByteArray() << "";
    QTest::newRow("warning after success") << true << false << 0 << QByteArray("Success\n")
                                           << QByteArray("Warning: slow\n") << "Warning: slow\n";
    QTest::newRow("error stream wins over stdout")
        << true << false << 1 << QByteArray("out\n") << QByteArray("adb: failed\n")
        << "adb: failed\n";
    QTest::newRow("error text cut at NUL")
        << true << false << 1 << QByteArray() << QByteArray("bad\0hidden", 10) << "bad";
    QTest::newRow("failure on stdout only")
        << true << false << 1 << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n")
        << QByteArray() << "Failure [DELETE_FAILED_INTERNAL_ERROR]\n";
    QTest::newRow("exit code, nothing said")
        << true << false << 3 << QByteArray() << QByteArray() << "adb exited with code 3";
    QTest::newRow("crash, nothing said")
        << true << true << 0 << QByteArray() << QByteArray() << "adb stopped unexpectedly";
    QTest::newRow("crash after some output")
        << true << true << 0 << QByteArray("Performing Streamed Install\n") << QByteArray()
        << "Performing Streamed Install\n";
    QTest::newRow("never started")
        << false << false << 0 << QByteArray() << QByteArray() << "adb could not be started";

    // Exit 0 and a quiet error stream are not enough: the headset's own "Success" must be there.
    const QString noAnswer = "The headset gave no answer: the connection may have been lost, and "
                             "nothing is known to have changed.";
    QTest::newRow("success after other lines")
        << true << false << 0 << QByteArray("Performing Streamed Install\nSuccess\n")
        << QByteArray() << "";
    QTest::newRow("success with CRLF")
        << true << false << 0 << QByteArray("Performing Streamed Install\r\nSuccess\r\n")
        << QByteArray() << "";
    QTest::newRow("success without a final line break")
        << true << false << 0 << QByteArray("Success") << QByteArray() << "";
    QTest::newRow("exit 0 without a word")
        << true << false << 0 << QByteArray() << QByteArray() << noAnswer;
    QTest::newRow("exit 0 with output but no answer")
        << true << false << 0 << QByteArray("Performing Streamed Install\n") << QByteArray()
        << noAnswer + " adb said: Performing Streamed Install";
    QTest::newRow("successful is not the answer")
        << true << false << 0 << QByteArray("Successful\n") << QByteArray()
        << noAnswer + " adb said: Successful";
    QTest::newRow("success inside a longer line")
        << true << false << 0 << QByteArray("Failure [not a Success]\n") << QByteArray()
        << noAnswer + " adb said: Failure [not a Success]";
}

void TestAdbText::failureText()
{
    AdbRunResult run;
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    run.started = started;
    run.crashed = crashed;
    run.exitCode = exitCode;
    run.standardOutput = out;
    run.standardError = err;
    QTEST(runFailureText(run), "failure");
}

// A run stopped at its time limit, whether a query or an install.
void TestAdbText::timeLimitReadsTheSameWhereverItIsTold()
{
    AdbRunResult run;
    run.started = true;
    run.timedOut = true;
    run.crashed = true;
    run.timeLimitMs = 30000;
    QCOMPARE(runFailureText(run), QString("adb did not answer within 30 s"));
    QCOMPARE(adbRunProblem(run), QString("adb did not answer within 30 s"));
}

QTEST_APPLESS_MAIN(TestAdbText)
#include "test_adbtext.moc"
