// The program's window with Debian's real adb client against adb servers it did not start: a
// stand-in of another version wherever adb's environment puts it, a decoy where it does not, an
// unwritable HOME, the rig's server stopped in the middle of an install, and a removal whose
// headset goes away while the tracking follows it.

#include "CVormixOculusQuest.h"
#include "adbserveraddress.h"
#include "adbsession.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "flowwords.h"
#include "headsetrig.h"
#include "installer.h"
#include "logview.h"
#include "standin.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <csignal>
#include <memory>

namespace {

// The status line as the user reads it, without its bullet and the invisible marks.
QString statusOf(const CVormixOculusQuest& dialog)
{
    const auto* label = dialog.findChild<QLabel*>("headsetStatusLabel");
    if (!label) {
        return QString();
    }
    if (!label->toolTip().isEmpty()) {
        // Cut to fit the row: the whole text is in its tooltip.
        return withoutLayoutMarks(label->toolTip());
    }
    QTextDocument document;
    document.setHtml(label->text());
    return withoutLayoutMarks(document.toPlainText().mid(2));
}

} // namespace

class TestEndToEndServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void anotherProgramsServerIsLeftAlone_data();
    void anotherProgramsServerIsLeftAlone();
    void unwritableHomeIsToldOnAClick();
    void serverStoppedDuringTheInstallIsToldAsSuch();
    void removalIsStoppedOnlyOnProof_data();
    void removalIsStoppedOnlyOnProof();

private:
    QTemporaryDir home;
};

void TestEndToEndServers::initTestCase()
{
    useHome(home);
    qputenv("ADB_EMU", "0");
}

void TestEndToEndServers::cleanup()
{
    forgetServerVariables();
    useHome(home);
}

void TestEndToEndServers::anotherProgramsServerIsLeftAlone_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("button"); // empty: the start-up and the status alone

    QTest::newRow("start-up and status") << "port"
                                         << "";
    QTest::newRow("Install") << "port"
                             << "installPushButton";
    QTest::newRow("Uninstall") << "port"
                               << "uninstallPushButton";
    // adb reads the socket first, then the address with the port; a decoy of our version waits
    // where the program would look if it read them otherwise.
    QTest::newRow("socket, decoy on the port") << "socket"
                                               << "installPushButton";
    QTest::newRow("address, decoy on 127.0.0.1") << "address"
                                                 << "installPushButton";
    QTest::newRow("port with a leading zero") << "leading zero"
                                              << "installPushButton";
}

void TestEndToEndServers::anotherProgramsServerIsLeftAlone()
{
    QFETCH(QString, where);
    QFETCH(QString, button);

    const bool onAddress = where == "address";
    StandIn foreign({"--version", "40"}, onAddress ? "127.0.0.2" : "127.0.0.1");
    QVERIFY(foreign.port() != 0);
    std::unique_ptr<StandIn> decoy;
    if (where == "socket" || onAddress) {
        decoy = std::make_unique<StandIn>(QStringList{"--version", "41"}, "127.0.0.1",
                                          onAddress ? foreign.port() : quint16(0));
        QVERIFY(decoy->port() != 0);
    }
    const QByteArray port = QByteArray::number(foreign.port());
    if (where == "socket") {
        qputenv("ADB_SERVER_SOCKET", "tcp:" + port);
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(decoy->port()));
    } else if (onAddress) {
        qputenv("ANDROID_ADB_SERVER_ADDRESS", "127.0.0.2");
        qputenv("ANDROID_ADB_SERVER_PORT", port);
    } else {
        qputenv("ANDROID_ADB_SERVER_PORT", where == "leading zero" ? "0" + port : port);
    }
    const QString at = adbServerAddress().where();

    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(
        statusOf(dialog),
        QString("adb is not working: another program's adb server (version 40) holds %1").arg(at),
        20000);
    if (!button.isEmpty()) {
        QCOMPARE(clickAndRead(dialog, qPrintable(button)),
                 QStringList{QString("Error: Another program's adb is in use (its server, "
                                     "version 40, holds %1). Close that program and try again, "
                                     "or choose to let this program restart adb's server.")
                                 .arg(at)});
    }

    QVERIFY(foreign.isRunning());
    const QStringList requests = foreign.requests();
    QVERIFY(!requests.isEmpty());
    // Only ever asked for its version: no client ran against it, which would have sent host:kill.
    QCOMPARE(requests.filter("host:version").size(), requests.size());
    if (decoy) {
        QCOMPARE(decoy->requests(), QStringList());
    }
}

// adb's server cannot make its folder: one line names it with adb's words, not the server's
// whole start-up log.
void TestEndToEndServers::unwritableHomeIsToldOnAClick()
{
    QTemporaryDir place;
    const QString unusableHome = useUnwritableHome(place);
    QVERIFY(!unusableHome.isEmpty());

    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    QCOMPARE(clickAndRead(dialog, "installPushButton"),
             QStringList{QString("Error: adb cannot write its folder %1/.android: \"Cannot mkdir "
                                 "'%1/.android': Not a directory\". Make that folder writable, "
                                 "or start the program with HOME set to a folder you can write.")
                             .arg(unusableHome)});
}

// The client's words would blame the connection; the server's absence afterwards tells the cause.
void TestEndToEndServers::serverStoppedDuringTheInstallIsToldAsSuch()
{
    HeadsetRig rig({HeadsetSetup{{"--install-stall-ms", "4000"}, {}}});
    QVERIFY(rig.connectAll());
    QVERIFY(rig.folder.enter());
    CVormixOculusQuest dialog;
    auto* installer = dialog.findChild<Installer*>();
    QVERIFY(installer);
    bool stopped = false;
    connect(installer, &Installer::transferStarted, this, [&] {
        // The rig's own server, asked by its own client to go.
        QTimer::singleShot(500, this, [&] {
            rig.server.adb({"kill-server"});
            stopped = true;
        });
    });
    const QStringList lines = clickAndRead(dialog, "installPushButton");
    QVERIFY(stopped);
    QCOMPARE(lines, QStringList({"Installing package, please wait ...",
                                 failurePrefix(PackageOperation::Install) +
                                     serverStoppedText(PackageOperation::Install, false)}));
    QVERIFY(rig.sim().installedPackages().isEmpty());
}

void TestEndToEndServers::removalIsStoppedOnlyOnProof_data()
{
    QTest::addColumn<bool>("secondDevice");
    QTest::addColumn<bool>("blinded"); // the tracking is killed while the headset is away
    QTest::addColumn<bool>("comesBack");

    // The status line says "more than one device" throughout: every listing is looked at.
    QTest::newRow("a second device listed, the headset stays away") << true << false << false;
    QTest::newRow("a second device listed, the headset comes back") << true << false << true;
    // Blind, the time holds; the next listing shows the headset back.
    QTest::newRow("tracking killed while the headset is away") << false << true << true;
}

// The headset goes away right after the clean-up: adb's removal then waits for it.
void TestEndToEndServers::removalIsStoppedOnlyOnProof()
{
    QFETCH(bool, secondDevice);
    QFETCH(bool, blinded);
    QFETCH(bool, comesBack);

    HeadsetRig rig({HeadsetSetup{{"--unplug-after-cleanup"}, {"com.Vormix.VormixViewer"}},
                    HeadsetSetup{{}, {}}});
    QVERIFY(rig.isLaidOut());
    SimHeadset& headset = rig.sim(0);
    QVERIFY(rig.server.connect(headset.serial(), "device"));
    QVERIFY(rig.folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).contains(" ready"), 20000);
    auto* installer = dialog.findChild<Installer*>();
    auto* tracker = dialog.findChild<DeviceTracker*>();
    QVERIFY(installer && tracker);

    bool done = false;
    connect(installer, &Installer::transferStarted, this, [&] {
        QTimer::singleShot(0, this, [&] {
            if (secondDevice) {
                rig.server.connect(rig.sim(1).serial(), "device");
            }
            QTRY_VERIFY_WITH_TIMEOUT(headset.hasPrinted("unplug headset"), 5000);
            if (blinded) {
                for (const qint64 pid : tracker->processIds()) {
                    QFile command(QString("/proc/%1/cmdline").arg(pid));
                    if (pid > 0 && command.open(QIODevice::ReadOnly) &&
                        command.readAll().contains("track-devices")) {
                        ::kill(pid_t(pid), SIGKILL);
                    }
                }
            }
            if (comesBack) {
                headset.control("plug");
                rig.server.connect(headset.serial(), "device");
            }
            done = true;
        });
    });
    // Uninstall asks first: the answer is Remove.
    answerRemovalQuestions(dialog);
    const QStringList lines = clickAndRead(dialog, "uninstallPushButton");
    QVERIFY(done);
    QCOMPARE(lines.size(), 2);
    // Stopped by the program only when the headset stayed away. A headset back in time leaves
    // adb's run to end by itself: adb 29 then gives up at once with "device offline", so these
    // rows show no stop on a return, not a run that outlasts the grace time after it (the pure
    // watch's tests hold that).
    const QString gone = "Error uninstalling Package: the headset was disconnected and did not "
                         "come back within 5 s, so adb was stopped;";
    QCOMPARE(dialog.findChild<AdbSession*>()->lastResult().aborted, !comesBack);
    QVERIFY2(lines[1].startsWith(gone) == !comesBack, qPrintable(lines[1]));
    QCOMPARE(rig.sim(1).installedPackages(), QStringList());
}

QTEST_MAIN(TestEndToEndServers)
#include "test_e2e_servers.moc"
