// Several simulated headsets and a phone on one adb server of their own, with Debian's real adb
// client: what its long listing gives for each, how the headset table sorts them, and bare
// installs side by side.

#include "devicekind.h"
#include "devicelines.h"
#include "headsetrig.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {

const QString viewer = "com.Vormix.VormixViewer";

QString modelAsRead(const QString& model)
{
    return QString(model).replace('_', ' ');
}

} // namespace

class TestE2eFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QProcess::ExitStatus>(); }
    void longListingNamesEachDeviceAndTheTableSortsThem();
    void bareInstallsSideBySideOnOneServer();
};

void TestE2eFleet::longListingNamesEachDeviceAndTheTableSortsThem()
{
    QVector<SimProfile> profiles = fleetProfiles(4);
    QCOMPARE(profiles.size(), 4);
    profiles.append(phoneProfile());
    QVector<HeadsetSetup> setups = setupsOf(profiles);
    // One that waits for its prompt: adb gives no model for it.
    setups.append({{"--unauthorized"}, {}});
    HeadsetRig rig(setups);
    QVERIFY(rig.isLaidOut());
    for (int i = 0; i < profiles.size(); ++i) {
        QVERIFY(rig.server.connect(rig.sim(i).serial(), "device"));
    }
    const int waiting = profiles.size();
    QVERIFY(rig.server.connect(rig.sim(waiting).serial(), "unauthorized"));

    const QString listing = QString::fromUtf8(rig.server.adb({"devices", "-l"}));
    const QList<DeviceLine> devices = readDeviceLines(listing);
    QCOMPARE(devices.size(), rig.simCount());
    for (int i = 0; i < rig.simCount(); ++i) {
        const QString serial = rig.sim(i).serial();
        const auto line = std::find_if(devices.begin(), devices.end(),
                                       [&](const DeviceLine& d) { return d.serial == serial; });
        QVERIFY2(line != devices.end(), qPrintable(serial + " not in\n" + listing));
        // adb names a USB port only for a device on USB, never for one it reached by TCP.
        QCOMPARE(line->usb, QString());
        if (i == waiting) {
            QCOMPARE(line->state, QString("unauthorized"));
            QCOMPARE(line->model, QString());
            QCOMPARE(line->product, QString());
            QCOMPARE(deviceKind(*line, devices.size()), DeviceKind::Unknown);
            continue;
        }
        QCOMPARE(line->state, QString("device"));
        QCOMPARE(line->model, modelAsRead(profiles[i].model));
        QCOMPARE(line->product, profiles[i].product);
        QVERIFY(!line->transportId.isEmpty());
        const DeviceKind expected = i < 4 ? DeviceKind::Headset : DeviceKind::Other;
        QCOMPARE(deviceKind(*line, devices.size()), expected);
    }
    // The headset asked on its own shell gives the same words as the listing.
    QCOMPARE(rig.server.adb({"-s", rig.sim(1).serial(), "shell", "getprop", "ro.product.name"}),
             QByteArray("eureka\n"));
}

// Two transfers on one server at once: each headset's install has begun before either ends.
void TestE2eFleet::bareInstallsSideBySideOnOneServer()
{
    // 16 MiB at 8 MiB/s: each transfer lasts about two seconds.
    HeadsetRig rig(setupsOf(fleetProfiles(2, quint64{8} << 20)), 16);
    QVERIFY(rig.isLaidOut());
    QVERIFY(rig.connectAll());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : rig.server.environment()) {
        const int equals = entry.indexOf('=');
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    QProcess clients[2];
    QSignalSpy ends[2]{{&clients[0], qOverload<int, QProcess::ExitStatus>(&QProcess::finished)},
                       {&clients[1], qOverload<int, QProcess::ExitStatus>(&QProcess::finished)}};
    bool bothBegunAtFirstEnd = false;
    bool seenFirstEnd = false;
    const auto begun = [&](int i) {
        return rig.sim(i).services().join('\n').contains("exec:cmd package 'install'");
    };
    for (int i = 0; i < 2; ++i) {
        connect(&clients[i], qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [&] {
            if (!seenFirstEnd) {
                seenFirstEnd = true;
                bothBegunAtFirstEnd = begun(0) && begun(1);
            }
        });
        clients[i].setProcessEnvironment(environment);
        clients[i].setProcessChannelMode(QProcess::MergedChannels);
    }
    for (int i = 0; i < 2; ++i) {
        clients[i].start(realAdb(),
                         {"-s", rig.sim(i).serial(), "install", "-r", rig.folder.apkFile()});
    }
    for (int i = 0; i < 2; ++i) {
        QVERIFY(ends[i].count() == 1 || ends[i].wait(120000));
        const QByteArray output = clients[i].readAll();
        QVERIFY2(clients[i].exitStatus() == QProcess::NormalExit && clients[i].exitCode() == 0,
                 output.constData());
        QVERIFY2(output.contains("Success"), output.constData());
        QCOMPARE(rig.sim(i).installedPackages(), QStringList{viewer});
    }
    QVERIFY(bothBegunAtFirstEnd);
}

QTEST_GUILESS_MAIN(TestE2eFleet)
#include "test_e2e_fleet.moc"
