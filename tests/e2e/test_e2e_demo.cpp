// The demo's scenarios as tools/run.sh plays them from tools/demo-scenario.sh, against Debian's
// real adb client and the simulated headset: each shows what the README says it shows.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "devicekind.h"
#include "flowwords.h"
#include "headsetrig.h"
#include "headsetrows.h"
#include "installer.h"
#include "logview.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {

const QString viewer = "com.Vormix.VormixViewer";
const QString installing = "Installing package, please wait ...";
const QString uninstalling = "Uninstalling package, please wait ...";
// Far more than the demo's package of 64 MiB at 8 MiB/s needs; the log is waited on, never slept.
constexpr int generousMs = 120000;

// One scenario as the table tells it.
struct Scenario
{
    // Each simulated device's options.
    QList<QStringList> headsets;
    int packageMebibytes = 0;
    QList<QPair<QString, QByteArray>> files;
    int unplugMs = -1;
    int plugMs = -1;
    QString says;
    // Why the table could not be read; empty when it was.
    QString error;

    QString optionValue(const QString& option, int device = 0) const
    {
        const QStringList headset = headsets.value(device);
        const int at = headset.indexOf(option);
        return at >= 0 && at + 1 < headset.size() ? headset[at + 1] : QString();
    }
};

// The table's answer for a scenario (empty: the ready headset), with the times the test sets.
Scenario readScenario(const QString& name, const QStringList& times = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& time : times) {
        environment.insert(time.section('=', 0, 0), time.section('=', 1));
    }
    QProcess table;
    table.setProcessEnvironment(environment);
    table.start(DEMO_SCENARIO, name.isEmpty() ? QStringList{} : QStringList{name});
    Scenario scenario;
    if (!table.waitForFinished(20000) || table.exitStatus() != QProcess::NormalExit ||
        table.exitCode() != 0) {
        scenario.error =
            "the table did not answer: " + QString::fromUtf8(table.readAllStandardError());
        return scenario;
    }
    const QStringList lines =
        QString::fromUtf8(table.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString key = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (key == "headset") {
            scenario.headsets.append(rest.split(' ', Qt::SkipEmptyParts));
        } else if (key == "package") {
            scenario.packageMebibytes = rest.toInt();
        } else if (key == "file") {
            scenario.files.append({rest.section(' ', 0, 0), rest.section(' ', 1).toUtf8() + '\n'});
        } else if (key == "cable") {
            scenario.unplugMs = rest.section(' ', 0, 0).toInt();
            scenario.plugMs = rest.section(' ', 1, 1).toInt();
        } else if (key == "says") {
            scenario.says = rest;
        }
    }
    if (scenario.headsets.isEmpty() || scenario.packageMebibytes <= 0) {
        scenario.error = "no headset or package in: " + lines.join(" | ");
    }
    return scenario;
}

QVector<HeadsetSetup> setupsOf(const Scenario& scenario)
{
    QVector<HeadsetSetup> setups;
    for (const QStringList& options : scenario.headsets) {
        setups.append({options, {}});
    }
    return setups;
}

// The demo's world: the scenario's devices, package and files in the rig, and each device
// connected as run.sh connects it: adb connect, then listed in whatever state it is.
struct Demo
{
    explicit Demo(const Scenario& scenario) : rig(setupsOf(scenario), scenario.packageMebibytes)
    {
        ready = scenario.error.isEmpty() && rig.isLaidOut() && rig.folder.enter();
        for (int i = 0; ready && i < rig.simCount(); ++i) {
            for (const auto& file : scenario.files) {
                rig.sim(i).createFile(file.first, file.second);
            }
            ready = connect(rig.sim(i));
        }
    }

    bool connect(const SimHeadset& sim)
    {
        const QByteArray listed = (sim.serial() + '\t').toUtf8();
        rig.server.adb({"connect", sim.serial()});
        return QTest::qWaitFor(
            [&] {
                const QList<QByteArray> lines = rig.server.adb({"devices"}).split('\n');
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const QByteArray& line) { return line.startsWith(listed); });
            },
            20000);
    }

    bool installOpened()
    {
        static const QRegularExpression install("^open .*'install'");
        const QStringList printed = rig.sim().services();
        return std::any_of(printed.begin(), printed.end(),
                           [](const QString& line) { return install.match(line).hasMatch(); });
    }

    bool storageHolds(const QString& path)
    {
        return QFileInfo::exists(rig.sim().storage() + '/' + path);
    }

    HeadsetRig rig;
    bool ready = false;
};

bool awaitStatus(const CVormixOculusQuest& dialog, const QString& start)
{
    return QTest::qWaitFor([&] { return statusLineOf(&dialog).startsWith(start); }, generousMs);
}

// Clicks a button and waits for the click's verdict in the log, whether the click returns at
// once or after it: the lines it added, up to the first that is not a "please wait" line.
QStringList clickForVerdict(CVormixOculusQuest& dialog, const char* button)
{
    const int before = logTexts(&dialog).size();
    dialog.findChild<QPushButton*>(button)->click();
    QStringList lines;
    const bool told = QTest::qWaitFor(
        [&] {
            lines = logTexts(&dialog).mid(before);
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
                return line != installing && line != uninstalling;
            });
        },
        generousMs);
    if (!told) {
        lines << QString("no verdict within %1 s").arg(generousMs / 1000);
    }
    return lines;
}

QString lastOf(const QStringList& lines)
{
    return lines.isEmpty() ? QString("no line") : lines.last();
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void scenariosAreTheReadmes();
    void install_data();
    void install();
    void unplugged();
    void charging();
    void fleetTable_data();
    void fleetTable();
    void fleet();
    void fleetInTheWindow();
};

// The README's table of scenarios names the table's, in its order.
void TestDemo::scenariosAreTheReadmes()
{
    QFile readme(README_FILE);
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const QString section = text.section("## Try it without a headset", 1).section("\n## ", 0, 0);
    QStringList documented;
    static const QRegularExpression row("^\\| `([a-z-]+)` \\|",
                                        QRegularExpression::MultilineOption);
    for (auto match = row.globalMatch(section); match.hasNext();) {
        documented << match.next().captured(1);
    }

    QProcess table;
    table.start(DEMO_SCENARIO, {"--list"});
    QVERIFY(table.waitForFinished(20000) && table.exitCode() == 0);
    QStringList listed;
    for (const QString& line :
         QString::fromUtf8(table.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        listed << line.section('\t', 0, 0);
    }
    QVERIFY(!listed.isEmpty());
    QCOMPARE(documented, listed);
}

void TestDemo::install_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("verdict");   // a pattern for the verdict's line
    QTest::addColumn<QString>("toldValue"); // the option whose value the first number repeats
    QTest::addColumn<qint64>("toldUnit");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("thenUninstall");

    QTest::newRow("none: Install and Uninstall succeed")
        << QString() << QStringList{} << "Quest 2 ready"
        << "^Package installed successfully! The headset lists Vormix VR Viewer 1\\.0 " << QString()
        << qint64(1) << true << true;
    // An hour: the question is still open when the click is answered.
    QTest::newRow("authorisation: waits to be allowed")
        << "authorisation" << QStringList{"VORMIX_DEMO_ALLOW_MS=3600000"}
        << "Waiting for you to allow USB debugging inside the headset"
        << "^Device is NOT Authorized! -> Please allow USB debugging on the Oculus Quest headset"
        << QString() << qint64(1) << false << false;
    QTest::newRow("authorisation: then allows")
        << "authorisation" << QStringList{"VORMIX_DEMO_ALLOW_MS=300"} << "Quest 2 ready"
        << "^Package installed successfully! " << QString() << qint64(1) << true << false;
    QTest::newRow("full: no room")
        << "full" << QStringList{} << "Quest 2 ready"
        << "^The headset has (\\d+) MiB free, and the viewer needs about (\\d+) MiB, so nothing "
           "was installed!"
        << "--free-space-bytes" << qint64(1) * 1024 * 1024 << false << false;
    QTest::newRow("old-system: older than the viewer needs")
        << "old-system" << QStringList{} << "Quest 2 ready"
        << "^The headset's system software \\(Android API level (\\d+)\\) is older than the viewer "
           "needs \\(API level (\\d+)\\), so nothing was installed!"
        << "--sdk-level" << qint64(1) << false << false;
}

void TestDemo::install()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, times);
    QFETCH(QString, status);
    QFETCH(QString, verdict);
    QFETCH(QString, toldValue);
    QFETCH(qint64, toldUnit);
    QFETCH(bool, installed);
    QFETCH(bool, thenUninstall);

    const Scenario table = readScenario(scenario, times);
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    Demo demo(table);
    QVERIFY(demo.ready);
    CVormixOculusQuest dialog;
    answerRemovalQuestions(dialog);
    dialog.show();
    QVERIFY2(awaitStatus(dialog, status), qPrintable(statusLineOf(&dialog)));

    const QString line = lastOf(clickForVerdict(dialog, "installPushButton"));
    const QRegularExpressionMatch match = QRegularExpression(verdict).match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    if (!toldValue.isEmpty()) {
        // The headset's figure as the scenario set it, below what the viewer needs.
        QCOMPARE(match.captured(1).toLongLong(),
                 table.optionValue(toldValue).toLongLong() / toldUnit);
        QVERIFY2(match.captured(1).toLongLong() < match.captured(2).toLongLong(), qPrintable(line));
    }
    QCOMPARE(demo.rig.sim().installedPackages(), installed ? QStringList{viewer} : QStringList{});
    QCOMPARE(demo.installOpened(), installed);
    if (!thenUninstall) {
        return;
    }

    for (const auto& file : table.files) {
        QVERIFY2(demo.storageHolds(file.first), qPrintable(file.first));
    }
    const QString removed = lastOf(clickForVerdict(dialog, "uninstallPushButton"));
    QVERIFY2(removed.startsWith("Package uninstalled successfully!"), qPrintable(removed));
    QVERIFY(demo.rig.sim().installedPackages().isEmpty());
    for (const auto& file : table.files) {
        QVERIFY2(!demo.storageHolds(file.first), qPrintable(file.first));
    }
}

// The cable pulled as run.sh pulls it, a while after the installation opens on the headset; the
// installation fails as disconnected, and the headset plugged in again is ready again.
void TestDemo::unplugged()
{
    const Scenario table =
        readScenario("unplugged", {"VORMIX_DEMO_UNPLUG_MS=500", "VORMIX_DEMO_PLUG_MS=0"});
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    QCOMPARE(table.unplugMs, 500);
    QCOMPARE(table.plugMs, 0);
    Demo demo(table);
    QVERIFY(demo.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY2(awaitStatus(dialog, "Quest 2 ready"), qPrintable(statusLineOf(&dialog)));

    bool unplugged = false;
    QTimer cable;
    connect(&cable, &QTimer::timeout, &cable, [&] {
        if (demo.installOpened()) {
            cable.stop();
            QTimer::singleShot(table.unplugMs, &cable, [&] {
                demo.rig.sim().control("unplug");
                unplugged = true;
            });
        }
    });
    cable.start(20);
    const QString line = lastOf(clickForVerdict(dialog, "installPushButton"));
    QVERIFY(unplugged);
    QVERIFY2(line.startsWith("Error installing Package: ") &&
                 line.contains("disconnected", Qt::CaseInsensitive),
             qPrintable(line));
    QVERIFY(demo.rig.sim().installedPackages().isEmpty());

    // The demo plugs in well after the verdict (15 s against the 5 s the run waits at most).
    demo.rig.sim().control("plug");
    QVERIFY(QTest::qWaitFor([&] { return demo.rig.sim().hasPrinted("plug headset"); }, generousMs));
    demo.rig.server.adb({"connect", demo.rig.sim().serial()});
    QVERIFY2(awaitStatus(dialog, "Quest 2 ready"), qPrintable(statusLineOf(&dialog)));
}

// The headset on its cable, charging at the scenario's level: the status line tells it from the
// start, Install and Uninstall succeed, and the line after each verdict still tells it.
void TestDemo::charging()
{
    const Scenario table = readScenario("charging");
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    QVERIFY(table.headsets.value(0).contains("--battery-charging"));
    bool isLevel = false;
    const int level = table.optionValue("--battery-level").toInt(&isLevel);
    QVERIFY2(isLevel && level > 0 && level < 100, qPrintable(table.headsets.value(0).join(' ')));
    Demo demo(table);
    QVERIFY(demo.ready);
    CVormixOculusQuest dialog;
    answerRemovalQuestions(dialog);
    dialog.show();
    const QString battery = QString("Quest 2 ready \u00b7 %1 % charging \u00b7 ").arg(level);
    QVERIFY2(awaitStatus(dialog, battery), qPrintable(statusLineOf(&dialog)));

    const QString line = lastOf(clickForVerdict(dialog, "installPushButton"));
    QVERIFY2(line.startsWith("Package installed successfully!"), qPrintable(line));
    QCOMPARE(demo.rig.sim().installedPackages(), QStringList{viewer});
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QString status = statusLineOf(&dialog);
                     return status.startsWith(battery) && status.endsWith(" installed");
                 },
                 generousMs),
             qPrintable(statusLineOf(&dialog)));

    const QString removed = lastOf(clickForVerdict(dialog, "uninstallPushButton"));
    QVERIFY2(removed.startsWith("Package uninstalled successfully!"), qPrintable(removed));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QString status = statusLineOf(&dialog);
                     return status.startsWith(battery) && status.endsWith("viewer not installed");
                 },
                 generousMs),
             qPrintable(statusLineOf(&dialog)));
}

// The fleet's size from the environment: that many headsets of the headset table's models, the
// third with less room than the viewer needs, and a phone that is no headset when asked for.
void TestDemo::fleetTable_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("headsets"); // 0: refused
    QTest::addColumn<bool>("phone");

    QTest::newRow("as it starts") << QStringList{} << 4 << false;
    QTest::newRow("two") << QStringList{"VORMIX_DEMO_HEADSETS=2"} << 2 << false;
    QTest::newRow("eight and a phone")
        << QStringList{"VORMIX_DEMO_HEADSETS=8", "VORMIX_DEMO_PHONE=1"} << 8 << true;
    QTest::newRow("one is no fleet") << QStringList{"VORMIX_DEMO_HEADSETS=1"} << 0 << false;
    QTest::newRow("nine") << QStringList{"VORMIX_DEMO_HEADSETS=9"} << 0 << false;
    QTest::newRow("not a number") << QStringList{"VORMIX_DEMO_HEADSETS=four"} << 0 << false;
}

void TestDemo::fleetTable()
{
    QFETCH(QStringList, environment);
    QFETCH(int, headsets);
    QFETCH(bool, phone);

    const Scenario table = readScenario("fleet", environment);
    if (headsets == 0) {
        QVERIFY(table.error.contains("VORMIX_DEMO_HEADSETS"));
        return;
    }
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    const int devices = headsets + (phone ? 1 : 0);
    QCOMPARE(table.headsets.size(), devices);
    // The room the viewer needs: about twice its package.
    const qint64 needed = qint64{2} * table.packageMebibytes << 20;
    QStringList serials;
    for (int i = 0; i < devices; ++i) {
        const DeviceLine line{QString::number(i), "device",
                              table.optionValue("--model", i).replace('_', ' '), QString(),
                              table.optionValue("--product", i)};
        const bool isPhone = phone && i == devices - 1;
        QCOMPARE(deviceKind(line, devices), isPhone ? DeviceKind::Other : DeviceKind::Headset);
        QCOMPARE(table.optionValue("--free-space-bytes", i).toLongLong() < needed, i == 2);
        QVERIFY(table.optionValue("--install-bytes-per-second", i).toLongLong() > 0);
    }
    QVERIFY2(
        table.says.startsWith(QString("Scenario: %1 headsets on one adb server").arg(headsets)),
        qPrintable(table.says));
    QCOMPARE(table.says.contains("has no room"), headsets >= 3);
}

// The fleet as run.sh starts it: one click installs on the three with room, and the summary
// names the full one.
void TestDemo::fleet()
{
    const Scenario table = readScenario("fleet");
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    Demo demo(table);
    QVERIFY(demo.ready);
    QCOMPARE(demo.rig.simCount(), 4);
    Installer installer(demo.rig.folder.root());
    QSignalSpy lines(&installer, &Installer::logLine);
    QSignalSpy finished(&installer, &Installer::finished);
    installer.begin();
    QVERIFY(QTest::qWaitFor([&] { return installer.readyHeadsets().size() == 4; }, generousMs));

    QVERIFY(installer.startClick(PackageOperation::Install));
    QVERIFY(finished.wait(generousMs));
    const QString full =
        headsetName(table.optionValue("--model", 2).replace('_', ' '), demo.rig.sim(2).serial());
    QCOMPARE(lines.last().at(1).toString(),
             "Installed on 3 of 4 headsets. Not installed: " + full + " (no space).");
    QVERIFY2(table.says.contains(table.optionValue("--model", 2).replace('_', ' ')),
             qPrintable(table.says));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(demo.rig.sim(i).installedPackages(), i == 2 ? QStringList{} : QStringList{viewer});
    }
}

// The same four headsets through the window's own Install button: a row for each, each row's
// verdict, and the summary as the log's last line.
void TestDemo::fleetInTheWindow()
{
    const Scenario table = readScenario("fleet");
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    Demo demo(table);
    QVERIFY(demo.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    auto* installer = dialog.findChild<Installer*>();
    auto* rows = dialog.findChild<HeadsetRows*>();
    QVERIFY(installer && rows);
    QVERIFY(QTest::qWaitFor(
        [&] { return installer->readyHeadsets().size() == 4 && rows->rows().size() == 4; },
        generousMs));
    QVERIFY(rows->isListShown());

    const QString full =
        headsetName(table.optionValue("--model", 2).replace('_', ' '), demo.rig.sim(2).serial());
    const QString summary = "Installed on 3 of 4 headsets. Not installed: " + full + " (no space).";
    const QString last = lastOf(clickForVerdict(dialog, "installPushButton"));
    QVERIFY2(QTest::qWaitFor([&] { return logTexts(&dialog).last() == summary; }, generousMs),
             qPrintable(logTexts(&dialog).last() + " / first verdict: " + last));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(demo.rig.sim(i).installedPackages(), i == 2 ? QStringList{} : QStringList{viewer});
    }
    QStringList shown;
    for (const QLabel* label : rows->findChildren<QLabel*>()) {
        shown << label->text();
    }
    QCOMPARE(shown.count("Installed"), 3);
    QCOMPARE(shown.count("Not installed: no space"), 1);
    QVERIFY(dialog.findChild<QPushButton*>("installPushButton")->isEnabled());
}

QTEST_MAIN(TestDemo)
#include "test_e2e_demo.moc"
