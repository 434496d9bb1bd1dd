#include "deliveredfolder.h"

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "apkbuilder.h"
#include "installer.h"
#include "logview.h"
#include "removalquestion.h"
#include "startup.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The fake's runs ask the gate about a server first; one that some other program runs on adb's
// usual port must not decide a test. The port is held bound, without listening, for the whole
// test: a connection to it is refused, and no adb server of a test running beside this one can
// take it meanwhile.
void awayFromOtherServers()
{
    if (qEnvironmentVariableIsSet("ADB_SERVER_SOCKET") ||
        qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT")) {
        return;
    }
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (held < 0 || ::bind(held, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    const quint16 port = ntohs(address.sin_port);
    // adb and the gate try IPv6's loopback after a refusal on IPv4's.
    const int heldToo = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = htons(port);
    if (heldToo >= 0) {
        (void)::bind(heldToo, reinterpret_cast<const sockaddr*>(&address6), sizeof address6);
    }
    // Both stay open until the test process ends.
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
}

} // namespace

DeliveredFolder::DeliveredFolder(int content)
{
    awayFromOtherServers();
    QDir root(dir.path());
    root.mkpath("bin");
    root.mkpath("libexec");
    root.mkpath("Resources");
    if (!dir.isValid()) {
        qFatal("cannot make a temporary folder: %s", qPrintable(dir.errorString()));
    }
    if ((content & Adb) &&
        (!QFile::copy(QStringLiteral(FAKE_ADB), adbFile()) ||
         !QFile::setPermissions(adbFile(), QFile::permissions(adbFile()) | QFile::ExeOwner))) {
        qFatal("cannot place the fake adb at %s", qPrintable(adbFile()));
    }
    if (content & Apk) {
        // A small package whose manifest reads as the viewer's: version 1.0, code 1, level 23.
        testapk::Manifest manifest;
        manifest.package = "com.Vormix.VormixViewer";
        const std::string package = testapk::apk(manifest);
        QFile apk(apkFile());
        if (!apk.open(QIODevice::WriteOnly) ||
            apk.write(package.data(), qint64(package.size())) < 0) {
            qFatal("cannot write %s", qPrintable(apkFile()));
        }
    }
}

bool DeliveredFolder::linkAdb(const QString& program) const
{
    QFile::remove(adbFile());
    return QFile::link(program, adbFile());
}

bool DeliveredFolder::copyApk(const QString& package) const
{
    QFile::remove(apkFile());
    return QFile::copy(package, apkFile());
}

bool DeliveredFolder::enter() const
{
    // A stand-in for the program, which the folder's check finds where it is said to be.
    const QString program = binDir() + "/VormixOculusQuest";
    QFile stand(program);
    if (!stand.exists() && !stand.open(QIODevice::WriteOnly)) {
        return false;
    }
    stand.close();
    return enterFolderOf(program, QFile::encodeName(program).constData());
}

bool DeliveredFolder::makeFile(const QString& name) const
{
    QFile file(dir.path() + "/libexec/" + name);
    return file.open(QIODevice::WriteOnly);
}

bool DeliveredFolder::writePlan(const QString& plan) const
{
    QFile::remove(dir.path() + "/libexec/adb-served");
    QFile file(dir.path() + "/libexec/adb-plan");
    const QByteArray bytes = plan.toUtf8();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

namespace {

// One run a line, its words separated by TABs, with \\, \t, \n and \r escaped.
QList<QStringList> readRunLines(const QString& path)
{
    QList<QStringList> runs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return runs;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QStringList args;
        for (const QByteArray& escaped : line.split('\t')) {
            QByteArray word;
            for (int i = 0; i < escaped.size(); ++i) {
                if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                    const char c = escaped[++i];
                    word += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
                } else {
                    word += escaped[i];
                }
            }
            args << QString::fromUtf8(word);
        }
        runs << args;
    }
    return runs;
}

} // namespace

QList<QStringList> DeliveredFolder::allRuns() const
{
    return readRunLines(dir.path() + "/libexec/adb-journal");
}

QList<QStringList> DeliveredFolder::events() const
{
    return readRunLines(dir.path() + "/libexec/adb-events");
}

QString runWithoutHeadset(const QList<QStringList>& runs)
{
    for (const QStringList& run : runs) {
        const bool listing = run == QStringList{"devices"} || isTrackerRun(run);
        if (!listing && (run.value(0) != "-s" || run.value(1).isEmpty())) {
            return run.join(' ');
        }
    }
    return QString();
}

bool isTrackerRun(const QStringList& run)
{
    return run == QStringList{"version"} || run == QStringList{"track-devices"} ||
           run == QStringList{"devices", "-l"};
}

QList<QStringList> DeliveredFolder::journal() const
{
    QList<QStringList> runs = allRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(), isTrackerRun), runs.end());
    return runs;
}

QList<qint64> DeliveredFolder::pids() const
{
    // One line each, in the journal's order.
    const QList<QStringList> runs = allRuns();
    QList<qint64> result;
    QFile file(dir.path() + "/libexec/adb-pids");
    if (file.open(QIODevice::ReadOnly)) {
        int index = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            if (!isTrackerRun(runs.value(index++))) {
                result << line.toLongLong();
            }
        }
    }
    return result;
}

QString quietTrackingPlan()
{
    return QStringLiteral("run track-devices\ndelay=600000\n");
}

QString oneHeadsetPlan(const QString& serial)
{
    return QStringLiteral("run devices\nout=List of devices attached\\n%1\\tdevice\\n\\n\n")
        .arg(serial);
}

QStringList clickAndRead(CVormixOculusQuest& dialog, const char* buttonName)
{
    const int linesBefore = logTexts(&dialog).size();
    auto* installer = dialog.findChild<Installer*>();
    QSignalSpy verdict(installer, &Installer::finished);
    dialog.findChild<QAbstractButton*>(buttonName)->click();
    // A click starts its flow and returns; a refused one tells nothing.
    if (installer->isBusy() && !verdict.wait(verdictLimitMs)) {
        qWarning("no verdict within %d ms", verdictLimitMs);
    }
    return logTexts(&dialog).mid(linesBefore);
}

ClickResult clickAndWatch(CVormixOculusQuest& dialog, const DeliveredFolder& folder,
                          const char* buttonName)
{
    const int runsBefore = folder.journal().size();
    const QStringList lines = clickAndRead(dialog, buttonName);
    return {lines, folder.journal().mid(runsBefore)};
}

bool flowEnded(CVormixOculusQuest& dialog)
{
    const auto* installer = dialog.findChild<Installer*>();
    return installer &&
           QTest::qWaitFor([installer] { return !installer->isBusy(); }, verdictLimitMs);
}

void answerRemovalQuestions(CVormixOculusQuest& dialog, bool removeIt)
{
    auto* installer = dialog.findChild<Installer*>();
    auto* question = dialog.findChild<RemovalQuestion*>();
    if (!installer || !question) {
        qFatal("the window has no installer or no removal question");
    }
    QObject::connect(
        installer, &Installer::removalQuestion, question,
        [installer, question, removeIt] {
            if (question->isAsking()) {
                (removeIt ? question->removeButton() : question->cancelButton())->click();
            } else {
                // A window that is not shown shows no question; its flow takes the answer.
                installer->answerRemoval(removeIt);
            }
        },
        Qt::QueuedConnection);
}

bool wakeUpEnded(CVormixOculusQuest& dialog)
{
    const auto* session = dialog.findChild<AdbSession*>();
    return session && QTest::qWaitFor([session] {
               return !session->isRunning() &&
                      session->lastResult().arguments == QStringList{QStringLiteral("devices")};
           });
}

bool processIsAlive(qint64 pid)
{
    // kill(0, 0) asks about the whole process group, not a process.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}
