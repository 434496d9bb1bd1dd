// Several simulated headsets and a phone on one adb server of their own, with Debian's real adb
// client: what its long listing gives for each, how the headset table sorts them, what the
// tracker and the installer learn of each, bare installs side by side, and the installer's runs
// on several headsets.

#include "adbwords.h"
#include "devicekind.h"
#include "devicelines.h"
#include "devicetracker.h"
#include "flowwords.h"
#include "headsetrig.h"
#include "installer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(PackageOperation)

namespace {

const QString viewer = "com.Vormix.VormixViewer";
const QString saved = "UE4Game/VormixVRViewer/Saved/save.sav";
constexpr int generousMs = 60000;

QString modelAsRead(const QString& model)
{
    return QString(model).replace('_', ' ');
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

const HeadsetView* viewOf(const QList<HeadsetView>& views, const QString& serial)
{
    const auto view = std::find_if(views.begin(), views.end(),
                                   [&](const HeadsetView& v) { return v.serial == serial; });
    return view == views.end() ? nullptr : &*view;
}

// The installer of the rig's folder as a front end holds it, begun, with an ear on its lines
// and its verdicts.
struct Program
{
    explicit Program(const HeadsetRig& rig)
        : installer(rig.folder.root()), lines(&installer, &Installer::logLine),
          finished(&installer, &Installer::finished)
    {
        installer.begin();
    }
    // Once the long listing has told every ready headset's model.
    bool waitForReadyHeadsets(int count)
    {
        return QTest::qWaitFor([&] { return installer.readyHeadsets().size() == count; },
                               generousMs);
    }
    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last().at(1).toString(); }
    LogLevel lastLevel() const { return lines.last().at(0).value<LogLevel>(); }

    Installer installer;
    QSignalSpy lines;
    QSignalSpy finished;
};

// Four headsets and a phone beside them.
QVector<SimProfile> headsetsAndPhone()
{
    QVector<SimProfile> profiles = fleetProfiles(4);
    profiles.append(phoneProfile());
    return profiles;
}

// Their set-ups, and last one that waits for its prompt: adb gives no model for it.
QVector<HeadsetSetup> withOneAtItsPrompt(const QVector<SimProfile>& profiles)
{
    QVector<HeadsetSetup> setups = setupsOf(profiles);
    setups.append({{"--unauthorized"}, {}});
    return setups;
}

// Every device of such a rig connected, the last one waiting for its prompt.
bool connectWithOneAtItsPrompt(HeadsetRig& rig)
{
    if (!rig.isLaidOut()) {
        return false;
    }
    const int waiting = rig.simCount() - 1;
    for (int i = 0; i < waiting; ++i) {
        if (!rig.server.connect(rig.sim(i).serial(), "device")) {
            return false;
        }
    }
    return rig.server.connect(rig.sim(waiting).serial(), "unauthorized");
}

} // namespace

class TestE2eFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        qRegisterMetaType<LogLevel>("LogLevel");
        qRegisterMetaType<PackageOperation>("PackageOperation");
        qRegisterMetaType<FlowOutcome>("FlowOutcome");
    }
    void longListingNamesEachDeviceAndTheTableSortsThem();
    void trackerAndInstallerTellEachDevice();
    void bareInstallsSideBySideOnOneServer();
    void fourInstalledSideBySideThePhoneNeverNamed();
    void fullAndUnpluggedStopNoOther();
    void uninstallRemovesFromThoseAskedOnly();
};

void TestE2eFleet::longListingNamesEachDeviceAndTheTableSortsThem()
{
    const QVector<SimProfile> profiles = headsetsAndPhone();
    QCOMPARE(profiles.size(), 5);
    HeadsetRig rig(withOneAtItsPrompt(profiles));
    QVERIFY(connectWithOneAtItsPrompt(rig));
    const int waiting = profiles.size();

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

// The tracker long-lists every device: each headset's model and product, the phone's own, and
// none for one that waits for its prompt; the installer reports the same and picks the ready
// headsets.
void TestE2eFleet::trackerAndInstallerTellEachDevice()
{
    const QVector<SimProfile> profiles = headsetsAndPhone();
    HeadsetRig rig(withOneAtItsPrompt(profiles));
    QVERIFY(connectWithOneAtItsPrompt(rig));
    const int waiting = profiles.size();
    QStringList headsets;
    for (int i = 0; i < 4; ++i) {
        headsets << rig.sim(i).serial();
    }

    DeviceTracker tracker(rig.folder.adbFile());
    QList<DeviceLine> listed;
    connect(&tracker, &DeviceTracker::devicesListed, this,
            [&](const QList<DeviceLine>& devices) { listed = devices; });
    tracker.start();
    const auto modelsTold = [&] {
        const QList<DeviceLine>& devices = tracker.latestListing();
        return devices.size() == rig.simCount() &&
               std::count_if(devices.begin(), devices.end(), [](const DeviceLine& device) {
                   return !device.model.isEmpty();
               }) == profiles.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(modelsTold(), generousMs);
    const QList<DeviceLine> devices = tracker.latestListing();
    QCOMPARE(listed, devices);
    for (int i = 0; i < rig.simCount(); ++i) {
        const auto line = std::find_if(devices.begin(), devices.end(), [&](const DeviceLine& d) {
            return d.serial == rig.sim(i).serial();
        });
        QVERIFY(line != devices.end());
        QCOMPARE(line->model, i == waiting ? QString() : modelAsRead(profiles[i].model));
        QCOMPARE(line->product, i == waiting ? QString() : profiles[i].product);
        QCOMPARE(line->state, QString(i == waiting ? "unauthorized" : "device"));
    }
    QCOMPARE(tracker.status().kind, HeadsetStatus::Headsets);
    QCOMPARE(tracker.status().devices, devices);
    QCOMPARE(headsetStatusText(tracker.status(), tracker.model()), QString("6 devices connected"));
    QCOMPARE(tracker.model(), QString());
    QCOMPARE(sorted(readyHeadsetSerials(devices)), sorted(headsets));
    tracker.stop();

    Program program(rig);
    QVERIFY(program.waitForReadyHeadsets(4));
    const auto phoneTold = [&] {
        const QList<HeadsetView> views = program.installer.headsets();
        const HeadsetView* phone = viewOf(views, rig.sim(4).serial());
        return phone && phone->kind == DeviceKind::Other;
    };
    QTRY_VERIFY_WITH_TIMEOUT(phoneTold(), generousMs);
    const QList<HeadsetView> views = program.installer.headsets();
    QCOMPARE(views.size(), rig.simCount());
    for (int i = 0; i < rig.simCount(); ++i) {
        const HeadsetView* view = viewOf(views, rig.sim(i).serial());
        QVERIFY(view);
        QCOMPARE(view->model, i == waiting ? QString() : modelAsRead(profiles[i].model));
        QCOMPARE(view->product, i == waiting ? QString() : profiles[i].product);
        // adb names no USB port for a device it reached by TCP.
        QCOMPARE(view->usb, QString());
        const DeviceKind kind = i < 4          ? DeviceKind::Headset
                                : i == waiting ? DeviceKind::Unknown
                                               : DeviceKind::Other;
        QCOMPARE(view->kind, kind);
    }
    QCOMPARE(sorted(program.installer.readyHeadsets()), sorted(headsets));
    QCOMPARE(program.installer.headsetStatus().kind, HeadsetStatus::Headsets);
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

// One click: every headset's transfer has begun before the first ends, each holds the viewer, one
// summary line; the phone beside them is named in no adb run and reached by nothing.
void TestE2eFleet::fourInstalledSideBySideThePhoneNeverNamed()
{
    QVector<SimProfile> profiles = fleetProfiles(4, quint64{8} << 20);
    profiles.append(phoneProfile());
    HeadsetRig rig(setupsOf(profiles), 16);
    const QString notes = rig.scratch.path() + "/runs";
    QVERIFY(rig.isLaidOut() && noteEachRun(rig, notes));
    QVERIFY(rig.connectAll());
    SimHeadset& phone = rig.sim(4);
    const QStringList phoneServices = phone.services();

    Program program(rig);
    QVERIFY(program.waitForReadyHeadsets(4));
    const QStringList headsets = program.installer.readyHeadsets();
    QVERIFY(!headsets.contains(phone.serial()));
    bool allBegunAtFirstEnd = false;
    int ends = 0;
    connect(&program.installer, &Installer::headsetTransferFinished, this, [&] {
        if (ends++ > 0) {
            return;
        }
        allBegunAtFirstEnd = true;
        for (int i = 0; i < 4; ++i) {
            const QString services = rig.sim(i).services().join('\n');
            allBegunAtFirstEnd =
                allBegunAtFirstEnd && services.contains("exec:cmd package 'install'");
        }
    });
    const int runsBefore = linesOfFile(notes).size();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(program.installer.startClick(PackageOperation::Install));
    QVERIFY(program.finished.wait(generousMs));
    qInfo("four headsets, 16 MiB each at 8 MiB/s: click to the last verdict in %lld ms",
          static_cast<long long>(clock.elapsed()));

    QCOMPARE(program.finished.last().at(1).toString(), QString());
    QCOMPARE(program.finished.last().at(2).value<FlowOutcome>(), FlowOutcome::Done);
    QCOMPARE(program.lastLine(), QString("Installed on 4 of 4 headsets."));
    QCOMPARE(program.lastLevel(), LogLevel::Success);
    QCOMPARE(ends, 4);
    QVERIFY(allBegunAtFirstEnd);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rig.sim(i).installedPackages(), QStringList{viewer});
    }
    QCOMPARE(phone.installedPackages(), QStringList());
    QCOMPARE(phone.services(), phoneServices);
    const QStringList runs = linesOfFile(notes);
    for (const QString& headset : headsets) {
        QVERIFY2(runs.filter("-s " + headset + " install").size() == 1,
                 qPrintable(runs.join('\n')));
    }
    QVERIFY2(runs.filter(phone.serial()).isEmpty(), qPrintable(runs.join('\n')));
    // The tracking holds the server's listing: the click asks adb for none of its own.
    QVERIFY2(!runs.mid(runsBefore).contains("devices"), qPrintable(runs.join('\n')));
}

// One headset has no room and one is unplugged during its transfer: the other two are installed
// and the summary names both failures in a word each, in adb's order.
void TestE2eFleet::fullAndUnpluggedStopNoOther()
{
    QVector<SimProfile> profiles = fleetProfiles(4, quint64{8} << 20);
    // The viewer needs about twice the package's 16 MiB.
    profiles[2].freeSpaceBytes = quint64{16} << 20;
    profiles[3].bytesPerSecond = quint64{2} << 20;
    HeadsetRig rig(setupsOf(profiles), 16);
    QVERIFY(rig.isLaidOut() && rig.connectAll());
    const QString full = rig.sim(2).serial();
    const QString unplugged = rig.sim(3).serial();

    Program program(rig);
    QVERIFY(program.waitForReadyHeadsets(4));
    const QStringList order = program.installer.readyHeadsets();
    bool pulled = false;
    connect(&program.installer, &Installer::headsetProgress, this,
            [&](const QString& serial, qint64 sent) {
                if (!pulled && serial == unplugged && sent > 0) {
                    pulled = true;
                    rig.sim(3).control("unplug");
                }
            });
    QVERIFY(program.installer.startClick(PackageOperation::Install));
    QVERIFY(program.finished.wait(generousMs));

    QVERIFY(pulled);
    QCOMPARE(program.finished.last().at(2).value<FlowOutcome>(), FlowOutcome::Failed);
    QStringList failures;
    for (const QString& serial : order) {
        if (serial == full) {
            failures << headsetName(modelAsRead(profiles[2].model), full) + " (no space)";
        } else if (serial == unplugged) {
            failures << headsetName(modelAsRead(profiles[3].model), unplugged) + " (unplugged)";
        }
    }
    QCOMPARE(program.lastLine(),
             "Installed on 2 of 4 headsets. Not installed: " + failures.join(", ") + ".");
    QCOMPARE(program.lastLevel(), LogLevel::Error);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rig.sim(i).installedPackages(), i < 2 ? QStringList{viewer} : QStringList());
    }
}

// Uninstall asks once for the three headsets listed; a fourth that joins while the question is
// open, and the phone, keep the viewer and its data when the answer is Remove.
void TestE2eFleet::uninstallRemovesFromThoseAskedOnly()
{
    QVector<SimProfile> profiles = fleetProfiles(4);
    profiles.append(phoneProfile());
    QVector<HeadsetSetup> setups = setupsOf(profiles);
    for (HeadsetSetup& setup : setups) {
        setup.installed = QStringList{viewer};
    }
    HeadsetRig rig(setups);
    QVERIFY(rig.isLaidOut());
    const QString joining = rig.sim(3).serial();
    for (int i = 0; i < rig.simCount(); ++i) {
        rig.sim(i).createFile(saved);
        if (rig.sim(i).serial() != joining) {
            QVERIFY(rig.server.connect(rig.sim(i).serial(), "device"));
        }
    }
    const QStringList asked{rig.sim(0).serial(), rig.sim(1).serial(), rig.sim(2).serial()};

    Program program(rig);
    QSignalSpy questions(&program.installer, &Installer::removalQuestionSeveral);
    QVERIFY(program.waitForReadyHeadsets(3));
    QVERIFY(program.installer.startClick(PackageOperation::Uninstall));
    QVERIFY(questions.wait(generousMs));
    QCOMPARE(sorted(questions.last().at(0).toStringList()), sorted(asked));

    QVERIFY(rig.server.connect(joining, "device"));
    QVERIFY(program.waitForReadyHeadsets(4));
    program.installer.answerRemoval(true);
    QVERIFY(program.finished.count() == 1 || program.finished.wait(generousMs));

    QCOMPARE(program.finished.last().at(2).value<FlowOutcome>(), FlowOutcome::Done);
    QCOMPARE(program.lastLine(), QString("Removed from 3 of 3 headsets."));
    QCOMPARE(questions.count(), 1);
    for (int i = 0; i < rig.simCount(); ++i) {
        const bool wasAsked = asked.contains(rig.sim(i).serial());
        QCOMPARE(rig.sim(i).installedPackages(), wasAsked ? QStringList() : QStringList{viewer});
        QCOMPARE(QFileInfo::exists(rig.sim(i).storage() + '/' + saved), !wasAsked);
    }
}

QTEST_GUILESS_MAIN(TestE2eFleet)
#include "test_e2e_fleet.moc"
