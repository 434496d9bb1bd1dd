#include "deliveredfolder.h"

#include "CVormixOculusQuest.h"
#include "logview.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>

DeliveredFolder::DeliveredFolder(int content)
{
    QDir root(dir.path());
    root.mkpath("bin");
    root.mkpath("libexec");
    root.mkpath("Resources");
    if (content & Adb) {
        QVERIFY(QFile::copy(QStringLiteral(FAKE_ADB), adbFile()));
        QFile::setPermissions(adbFile(), QFile::permissions(adbFile()) | QFile::ExeOwner);
    }
    if (content & Apk) {
        QFile apk(apkFile());
        QVERIFY(apk.open(QIODevice::WriteOnly));
        apk.write("PK\x03\x04 not a real package");
    }
}

void DeliveredFolder::linkAdb(const QString& program) const
{
    QFile::remove(adbFile());
    QVERIFY(QFile::link(program, adbFile()));
}

void DeliveredFolder::copyApk(const QString& package) const
{
    QFile::remove(apkFile());
    QVERIFY(QFile::copy(package, apkFile()));
}

void DeliveredFolder::enter() const
{
    QVERIFY(QDir::setCurrent(binDir()));
}

void DeliveredFolder::writePlan(const QString& plan) const
{
    QFile file(dir.path() + "/libexec/adb-plan");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(plan.toUtf8());
    QFile::remove(dir.path() + "/libexec/adb-served");
}

QList<QStringList> DeliveredFolder::journal() const
{
    QList<QStringList> runs;
    QFile file(dir.path() + "/libexec/adb-journal");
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

QList<qint64> DeliveredFolder::pids() const
{
    QList<qint64> result;
    QFile file(dir.path() + "/libexec/adb-pids");
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                result << line.toLongLong();
            }
        }
    }
    return result;
}

QString oneHeadsetPlan(const QString& serial)
{
    return QStringLiteral("run devices\nout=List of devices attached\\n%1\\tdevice\\n\\n\n")
        .arg(serial);
}

ClickResult clickAndWatch(CVormixOculusQuest& dialog, const DeliveredFolder& folder,
                          const char* buttonName)
{
    const int linesBefore = logTexts(&dialog).size();
    const int runsBefore = folder.journal().size();
    dialog.findChild<QAbstractButton*>(buttonName)->click();
    return {logTexts(&dialog).mid(linesBefore), folder.journal().mid(runsBefore)};
}

bool processIsAlive(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}
