// The headset shell's commands and its package manager, run in-process.
#include "adbcommands.h"
#include "headsetfacts.h"
#include "headsetgauges.h"
#include "shellsession.h"
#include "simtest.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

// Runs command lines through an in-process ShellSession on a simulated Headset and compares the
// output, the error text, the exit status and the package list that results. In the table-driven
// tests a _data slot fills the rows and Qt Test calls the slot of the same name once per row. A
// test prepares its package files first, puts their paths in a HeadsetConfig, builds the Headset
// from it and then a SessionRun, which starts the line at once; an install line then waits for its
// bytes through feedInput. Some tests hand the answers to the program's own readers, so that
// simulator and readers are held to the same text formats.
class TestShellSession : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void install_data();
    void install();
    void installFromStorage();
    void installStallsThenAnswers();
    void installDropsConnection();
    void queries_data();
    void queries();
    void queriesAsTheProgramReadsThem();
    void statusQuestionAsTheProgramReadsIt_data();
    void statusQuestionAsTheProgramReadsIt();
    void installChecks_data();
    void installChecks();
    void tooLargeIsRefusedBeforeItsBytes();
};

// addColumn and QFETCH carry these enums through QVariant, which needs them declared as metatypes.
// The macro specialises a Qt template, so it has to stand at global scope and before its first
// use.
Q_DECLARE_METATYPE(InstalledVersion::State)
Q_DECLARE_METATYPE(BatteryReading::Power)

namespace {

// A headset with a package whose version is recorded and one whose version is not.
struct QueriedHeadset
{
    // Declared before the headset, so it is destroyed after it: the folder with the package files
    // outlives the object that was given their paths.
    QTemporaryDir tmp;
    std::unique_ptr<Headset> headset;

    // The default free space of 3 GiB is 3145728 blocks of 1 KiB, the figure the df rows expect.
    // Changing a default here means changing the rows of queries_data() too.
    explicit QueriedHeadset(uint64_t freeBytes = uint64_t{3} << 30, int batteryLevel = 78,
                            bool charging = false)
    {
        QFile names(tmp.filePath("packages"));
        names.open(QIODevice::WriteOnly);
        names.write("com.a.one\ncom.b.two\n");
        // Closing flushes the buffered text, so the file is complete on disk before the Headset is
        // built from its path.
        names.close();
        QFile versions(tmp.filePath("versions"));
        versions.open(QIODevice::WriteOnly);
        // versionName stands last because it runs to the end of the line, blank included: the dump
        // has to give back "2.0 beta". com.b.two gets no line, which leaves its figures to the
        // defaults that the "no version recorded" row expects.
        versions.write("com.a.one versionCode=7 minSdk=26 targetSdk=29 versionName=2.0 beta\n");
        versions.close();
        HeadsetConfig config;
        config.packagesFile = names.fileName().toStdString();
        config.versionsFile = versions.fileName().toStdString();
        config.sdkLevel = 32;
        config.freeSpaceBytes = freeBytes;
        config.batteryLevel = batteryLevel;
        config.batteryCharging = charging;
        headset = std::make_unique<Headset>(config);
    }
};

} // namespace

// Each row gives a line with its exact output, error text and final status. The quotes and dollars
// in the lines are meant for the simulated shell, which parses them itself.
void TestShellSession::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    // The two blanks only separate words, and echo joins its words with a single blank, so "a  b"
    // comes out as "a b".
    QTest::newRow("echo") << QByteArray("echo a  b") << QByteArray("a b\n") << QByteArray() << 0;
    QTest::newRow("echo -n") << QByteArray("echo -n a") << QByteArray("a") << QByteArray() << 0;
    QTest::newRow("full path") << QByteArray("/system/bin/echo a") << QByteArray("a\n")
                               << QByteArray() << 0;
    QTest::newRow("unknown command") << QByteArray("nosuch a b") << QByteArray()
                                     << QByteArray("/system/bin/sh: nosuch: not found\n") << 127;
    // The inner quotes belong to the line, so the shell sees one word. The variable still expands
    // inside double quotes, and the lookup is for a command whose whole name is "echo /sdcard".
    QTest::newRow("quoted line names the whole word")
        << QByteArray("\"echo $EXTERNAL_STORAGE\"") << QByteArray()
        << QByteArray("/system/bin/sh: echo /sdcard: not found\n") << 127;
    // $? has to be expanded when echo is reached, not when the line is parsed. echo itself
    // succeeds, so the line ends with 0 although it prints 127.
    QTest::newRow("status of the previous command")
        << QByteArray("nosuch; echo $?") << QByteArray("127\n")
        << QByteArray("/system/bin/sh: nosuch: not found\n") << 0;
    QTest::newRow("last command gives the status")
        << QByteArray("false; true") << QByteArray() << QByteArray() << 0;
    // false leaves 1, the && command is skipped, and || still sees that 1, so the second echo runs
    // and sets 0.
    QTest::newRow("and skips after failure, or runs")
        << QByteArray("false && echo no || echo yes") << QByteArray("yes\n") << QByteArray() << 0;
    // The second false runs because the first one failed. Its status 1 then skips the echo, and a
    // skipped command must not reset the status to 0.
    QTest::newRow("skipped command keeps the status")
        << QByteArray("false || false && echo no") << QByteArray() << QByteArray() << 1;
    QTest::newRow("exit stops the line")
        << QByteArray("echo a; exit 3; echo b") << QByteArray("a\n") << QByteArray() << 3;
    // The whole line is parsed before its first command starts, so not even the echo ahead of the
    // bad word prints anything.
    QTest::newRow("a syntax error runs nothing")
        << QByteArray("echo before; echo $(id)") << QByteArray()
        << QByteArray("/system/bin/sh: syntax error: command substitution is not supported\n") << 2;
    QTest::newRow("list packages")
        << QByteArray("pm list packages") << QByteArray("package:com.a.one\npackage:com.b.two\n")
        << QByteArray() << 0;
    // The option -3 is accepted and is not taken for the filter; "two" is matched inside the
    // package name and drops com.a.one.
    QTest::newRow("list packages filtered")
        << QByteArray("cmd package list packages -3 two") << QByteArray("package:com.b.two\n")
        << QByteArray() << 0;
    QTest::newRow("list packages, no match")
        << QByteArray("pm list packages zzz") << QByteArray() << QByteArray() << 0;
    // The shell strips the single quotes before the names are looked up. The second command finds
    // the package already gone; its Failure goes to standard output, and its status 1 is the one
    // the line ends with.
    QTest::newRow("uninstall twice")
        << QByteArray("cmd package 'uninstall' 'com.a.one'; pm uninstall com.a.one")
        << QByteArray("Success\nFailure [DELETE_FAILED_INTERNAL_ERROR]\n") << QByteArray() << 1;
    QTest::newRow("uninstall, no name") << QByteArray("pm uninstall") << QByteArray()
                                        << QByteArray("Error: no package name given\n") << 1;
    QTest::newRow("other service") << QByteArray("cmd activity start") << QByteArray()
                                   << QByteArray("cmd: Can't find service: activity\n") << 20;
    QTest::newRow("package path") << QByteArray("pm path com.b.two")
                                  << QByteArray("package:/data/app/com.b.two-1/base.apk\n")
                                  << QByteArray() << 0;
    // With neither a size nor a file the command ends at once with an error. It must not wait for
    // input, or the run would stay without an exit status.
    QTest::newRow("install needs a source")
        << QByteArray("cmd package install -r") << QByteArray()
        << QByteArray("Error: give a package size (-S) or an APK file\n") << 1;
    QTest::newRow("install, bad size") << QByteArray("cmd package install -S x") << QByteArray()
                                       << QByteArray("Error: -S needs a size in bytes\n") << 1;
}

void TestShellSession::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);

    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    QFile seed(file);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    // Written in reverse order, so the "list packages" row also proves that the listing is sorted
    // by name.
    seed.write("com.b.two\ncom.a.one\n");
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    Headset headset(config);

    // The commands of this table take no input, so they have run to their end when the constructor
    // returns and the results can be compared without an event loop.
    SessionRun run(headset, line);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
}

// install() replaces SIZE in a line with the byte count of the payload. The "out" column is
// compared as a prefix only, and "after" has to be written in sorted order, because it is compared
// with the sorted names and with the saved file.
void TestShellSession::install_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("endEarly");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("after");

    const QByteArray apk = bytes(packageApk("com.example.app"));
    QTest::newRow("new") << QStringList() << QString()
                         << QByteArray("cmd package 'install' '-r' -S SIZE") << apk << false
                         << QByteArray("Success\n") << 0 << QStringList{"com.example.app"};
    QTest::newRow("replace") << QStringList{"com.example.app", "com.other.one"} << QString()
                             << QByteArray("cmd package install -r -S SIZE") << apk << false
                             << QByteArray("Success\n") << 0
                             << QStringList{"com.example.app", "com.other.one"};
    // The APK itself is good; it is refused because the name is already taken and -r is not given.
    // The package that was there has to stay listed.
    QTest::newRow("exists without -r")
        << QStringList{"com.example.app"} << QString() << QByteArray("cmd package install -S SIZE")
        << apk << false
        << QByteArray("Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install "
                      "com.example.app without first uninstalling.]\n")
        << 1 << QStringList{"com.example.app"};
    // The 5000 bytes match the announced size, so the failure comes from looking at the content
    // and not from a short stream.
    QTest::newRow("not a package")
        << QStringList() << QString() << QByteArray("pm install -r -S SIZE")
        << QByteArray(5000, 'z') << false
        << QByteArray("Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "
                      "/data/app/vmdl.tmp/base.apk: not a zip archive]\n")
        << 1 << QStringList();
    QTest::newRow("refused") << QStringList()
                             << QStringLiteral("INSTALL_FAILED_VERIFICATION_FAILURE")
                             << QByteArray("cmd package install -r -S SIZE") << apk << false
                             << QByteArray("Failure [INSTALL_FAILED_VERIFICATION_FAILURE]\n") << 1
                             << QStringList();
    // The expected text stops before the byte count, since that depends on the size of the
    // generated APK.
    QTest::newRow("stream ends early")
        << QStringList() << QString() << QByteArray("cmd package install -S SIZE") << apk << true
        << QByteArray("Failure [INSTALL_FAILED_INVALID_APK: the stream ended after ") << 1
        << QStringList();
    // The listing already contains the new package, so the command behind && must not start before
    // the last package byte is in and the install has succeeded.
    QTest::newRow("later commands wait for the package")
        << QStringList() << QString()
        << QByteArray("cmd package install -S SIZE && pm list packages; echo $?") << apk << false
        << QByteArray("Success\npackage:com.example.app\n0\n") << 0
        << QStringList{"com.example.app"};
    // Both packages arrive in one unbroken stream, so the first install may take only its own SIZE
    // bytes. The second needs -r, because the name exists by then.
    QTest::newRow("two packages back to back")
        << QStringList() << QString()
        << QByteArray("cmd package install -S SIZE; cmd package install -r -S SIZE") << apk << false
        << QByteArray("Success\nSuccess\n") << 0 << QStringList{"com.example.app"};
}

void TestShellSession::install()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, refuse);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, payload);
    QFETCH(bool, endEarly);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(QStringList, after);

    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    QFile seed(file);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    // An empty list writes an empty file, which stands for a headset without packages.
    seed.write(installed.join('\n').toUtf8());
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    if (!refuse.isEmpty()) {
        config.refuseInstall = refuse.toStdString();
    }
    Headset headset(config);

    // Counted before the replacement below removes the word; it tells how many copies of the
    // payload the line will consume.
    const int packages = line.count("SIZE");
    // replace() changes the array it is called on, so it works on a copy and leaves the fetched
    // line as it was.
    SessionRun run(headset, QByteArray(line).replace("SIZE", QByteArray::number(payload.size())));
    QCOMPARE(run.out, QByteArray()); // nothing before the bytes are in
    // The exit code stays at -1 as long as the session has not finished; here it still waits for
    // the package.
    QCOMPARE(run.exitCode, -1);
    QByteArray all;
    for (int i = 0; i < packages; ++i) {
        all += payload;
    }
    if (endEarly) {
        // One byte short of the announced size is enough to keep the install waiting.
        all.chop(1);
    }
    // Uneven pieces, as the host's WRTEs would cut them.
    const int first = 1;
    // With two packages of n bytes each the total is 2n, and this piece covers bytes 1 to n+3: the
    // end of the first package and the first four bytes of the second. The session has to split
    // the piece at the right place.
    const int second = all.size() / 2 + 3;
    run.session->feedInput(all.left(first).toStdString());
    run.session->feedInput(all.mid(first, second).toStdString());
    run.session->feedInput(all.mid(first + second).toStdString());
    if (endEarly) {
        QCOMPARE(run.exitCode, -1);
        // Only the end of the input tells the session that the last byte will not come; until then
        // it has to stay silent, as the check above demands.
        run.session->endInput();
    }
    QVERIFY2(run.out.startsWith(out), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(sorted(headset.packages.names()), after);
    // The change must also have reached the file. Skipping empty parts lets an empty file match an
    // empty list.
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts), after);
}

// Installs from paths on the headset instead of from the stream. The first path leads through a
// link out of the storage folder and has to be refused, the second stays inside.
void TestShellSession::installFromStorage()
{
    StorageTree tree;
    QFile apk(tree.path(QStringLiteral("store/app.apk")));
    QVERIFY(apk.open(QIODevice::WriteOnly));
    apk.write(bytes(packageApk("com.example.app")));
    apk.close();
    // A valid package really lies behind the link, so the refusal can't be explained by a missing
    // or broken file.
    QFile outside(tree.path(QStringLiteral("outside/app.apk")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(bytes(packageApk("com.outside.app")));
    outside.close();
    HeadsetConfig config;
    config.storageDir = tree.store().toStdString();
    Headset headset(config);

    SessionRun run(headset,
                   "pm install /sdcard/link_out/app.apk; pm install $EXTERNAL_STORAGE/app.apk");
    // The commands are joined by a semicolon, so the second runs although the first failed, and
    // its success gives the final status 0.
    QCOMPARE(run.out, QByteArray("Failure [INSTALL_FAILED_INVALID_URI: /sdcard/link_out/app.apk: "
                                 "Permission denied]\nSuccess\n"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sorted(headset.packages.names()), QStringList{"com.example.app"});
}

// The stall has to be a timer and not a blocking wait: feedInput returns first, and the answer
// comes later through the event loop.
void TestShellSession::installStallsThenAnswers()
{
    HeadsetConfig config;
    config.installStallMs = 30;
    Headset headset(config);
    const std::string apk = packageApk("com.example.app");
    SessionRun run(headset,
                   "cmd package install -S " + QByteArray::number(static_cast<int>(apk.size())));
    // Started before the bytes are handed over, so the measured time covers the whole stall and
    // the lower bound below is a fair check.
    QElapsedTimer clock;
    clock.start();
    run.session->feedInput(apk);
    // The timer cannot have fired: no event has been processed since the bytes came in.
    QCOMPARE(run.out, QByteArray());
    // The package must not be listed before the answer is given, or a host that polls during the
    // stall would see a finished install.
    QVERIFY(!headset.packages.contains("com.example.app"));
    // Processing events is what lets the stall timer fire; a plain sleep here would wait in vain.
    QVERIFY(waitFor([&] { return run.exitCode >= 0; }));
    QVERIFY(clock.elapsed() >= 30); // never early
    QCOMPARE(run.out, QByteArray("Success\n"));
    QCOMPARE(run.exitCode, 0);
}

// The line announces 100 bytes but gets 10. The drop has to come in the middle of the package,
// with neither an answer nor an exit status.
void TestShellSession::installDropsConnection()
{
    HeadsetConfig config;
    config.dropDuringInstall = true;
    Headset headset(config);
    SessionRun run(headset, "echo before; cmd package install -S 100");
    QCOMPARE(run.out, QByteArray("before\n"));
    // Starting the install command is not enough to trigger the drop; it takes the first package
    // bytes.
    QVERIFY(!run.dropped);
    run.session->feedInput(std::string(10, 'x'));
    QVERIFY(run.dropped);
    QCOMPARE(run.exitCode, -1);
    QCOMPARE(run.out, QByteArray("before\n"));
}

// The rows run on a fresh QueriedHeadset with its default values. Where "whole" is false, "out"
// only has to occur somewhere in the answer, which keeps long dumps out of the table.
void TestShellSession::queries_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("out"); // the whole answer, or lines it must hold
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("system level") << QByteArray("getprop ro.build.version.sdk")
                                  << QByteArray("32\n") << true << QByteArray() << 0;
    QTest::newRow("unset property")
        << QByteArray("getprop ro.nothing") << QByteArray("\n") << true << QByteArray() << 0;
    QTest::newRow("every property") << QByteArray("getprop")
                                    << QByteArray("[ro.build.version.sdk]: [32]\n"
                                                  "[ro.product.device]: [vr_sim]\n"
                                                  "[ro.product.model]: [Quest]\n"
                                                  "[ro.product.name]: [vr_sim]\n")
                                    << true << QByteArray() << 0;
    // The figures hang together: 3145728 blocks are free and 12582912 used, 15728640 in total, and
    // 12582912 / 15728640 gives the 80%.
    QTest::newRow("free space, as toybox aligns it")
        << QByteArray("df -k /data")
        << QByteArray("Filesystem      1K-blocks     Used Available Use% Mounted on\n"
                      "/dev/block/dm-2  15728640 12582912   3145728  80% /data\n")
        << true << QByteArray() << 0;
    // A path below /data is answered with the figures of the file system that holds it.
    QTest::newRow("a folder in /data")
        << QByteArray("df -k /data/local/tmp") << QByteArray("3145728  80% /data\n") << false
        << QByteArray() << 0;
    QTest::newRow("another file system")
        << QByteArray("df -k /vendor") << QByteArray() << true
        << QByteArray("df: /vendor: No such file or directory\n") << 1;
    QTest::newRow("df option") << QByteArray("df -h /data") << QByteArray() << true
                               << QByteArray("df: Unknown option 'h'\n") << 1;
    QTest::newRow("a recorded version")
        << QByteArray("dumpsys package com.a.one")
        << QByteArray("Packages:\n  Package [com.a.one] (2d5a1c7):\n") << false << QByteArray()
        << 0;
    QTest::newRow("its figures") << QByteArray("dumpsys package com.a.one")
                                 << QByteArray("    versionCode=7 minSdk=26 targetSdk=29\n"
                                               "    versionName=2.0 beta\n")
                                 << false << QByteArray() << 0;
    // The package is installed but has no line in the versions file, so it is listed with default
    // figures and not reported as unknown.
    QTest::newRow("no version recorded")
        << QByteArray("dumpsys package com.b.two")
        << QByteArray("    versionCode=1 minSdk=23 targetSdk=29\n    versionName=1.0\n") << false
        << QByteArray() << 0;
    // The exit status is 0 although the package is unknown, so a caller has to recognise this case
    // from the text.
    QTest::newRow("not installed")
        << QByteArray("dumpsys package com.c.three")
        << QByteArray("\nDexopt state:\n  Unable to find package: com.c.three\n\n"
                      "Compiler stats:\n  Unable to find package: com.c.three\n")
        << true << QByteArray() << 0;
    // com.a is the beginning of com.a.one, which is installed; the name has to match in full.
    QTest::newRow("a prefix is not the package")
        << QByteArray("dumpsys package com.a") << QByteArray("  Unable to find package: com.a\n")
        << false << QByteArray() << 0;
    // Here the message goes to standard output with status 0, unlike "cmd activity", which uses
    // the error stream and status 20.
    QTest::newRow("other service") << QByteArray("dumpsys window") << QByteArray() << true
                                   << QByteArray("Can't find service: window\n") << 0;
}

void TestShellSession::queries()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, out);
    QFETCH(bool, whole);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);

    QueriedHeadset world;
    SessionRun run(*world.headset, line);
    if (whole) {
        QCOMPARE(run.out, out);
    } else {
        QVERIFY2(run.out.contains(out), run.out.constData());
    }
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
}

// The program's own readers, on the answers as adb hands them over (the words joined by blanks).
void TestShellSession::queriesAsTheProgramReadsThem()
{
    QueriedHeadset world;
    // Keeps the words behind "shell" and joins them with blanks, which is the line the headset's
    // shell gets to parse. Without a "shell" in the list indexOf gives -1, and the whole list
    // would be kept.
    auto answer = [&](const QStringList& arguments) {
        const QStringList words = arguments.mid(arguments.indexOf("shell") + 1);
        SessionRun run(*world.headset, words.join(' ').toUtf8());
        return QString::fromUtf8(run.out);
    };
    const InstalledVersion one =
        readInstalledVersion(answer(packageDumpArguments("s", "com.a.one")), "com.a.one");
    QCOMPARE(one.state, InstalledVersion::State::Installed);
    // If the reader found no number, value_or(-1) turns that into a failed comparison that prints
    // both values.
    QCOMPARE(one.versionCode.value_or(-1), qint64(7));
    QCOMPARE(one.versionName, QStringLiteral("2.0 beta"));
    // Local time to the second, as the package manager prints it.
    const QDateTime updated = QDateTime::fromSecsSinceEpoch(
        static_cast<qint64>(world.headset->packages.times("com.a.one").lastUpdate));
    // Without this check a time of 0 would be formatted the same way on both sides, and the
    // comparison below would pass with no time recorded.
    QVERIFY(updated.isValid() && updated.toSecsSinceEpoch() > 0);
    QCOMPARE(one.lastUpdateTime, updated.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(
        readInstalledVersion(answer(packageDumpArguments("s", "com.c.three")), "com.c.three").state,
        InstalledVersion::State::NotInstalled);
    QCOMPARE(readSdkLevel(answer(AdbCommand::onHeadset("s", AdbCommand::sdkLevel()))).value_or(-1),
             32);
    // The reader has to turn blocks into bytes: 3145728 times 1024 is 3 shifted left by 30.
    QCOMPARE(readAvailableBytes(answer(AdbCommand::onHeadset("s", AdbCommand::dataFreeSpace())))
                 .value_or(-1),
             qint64(3) << 30);
}

// The status's three questions in one shell, split and read as the program does.
void TestShellSession::statusQuestionAsTheProgramReadsIt_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("charging");
    QTest::addColumn<InstalledVersion::State>("viewer");
    QTest::addColumn<BatteryReading::Power>("power");

    QTest::newRow("on battery, installed")
        << "com.a.one" << 78 << false << InstalledVersion::State::Installed
        << BatteryReading::Power::OnBattery;
    QTest::newRow("charging, not installed")
        << "com.c.three" << 5 << true << InstalledVersion::State::NotInstalled
        << BatteryReading::Power::Charging;
    // The same charger flag as in the row above reads as Full at level 100 and as Charging at
    // level 5, so the expected state depends on both columns.
    QTest::newRow("full") << "com.a.one" << 100 << true << InstalledVersion::State::Installed
                          << BatteryReading::Power::Full;
}

// One shell line brings back three answers in one text. splitStatusAnswers() has to cut it at the
// right places before the single readers see their parts.
void TestShellSession::statusQuestionAsTheProgramReadsIt()
{
    QFETCH(QString, package);
    QFETCH(int, level);
    QFETCH(bool, charging);
    QFETCH(InstalledVersion::State, viewer);
    QFETCH(BatteryReading::Power, power);

    // 41 GiB differs from the default of QueriedHeadset, so the figure read back must come from
    // this configuration.
    QueriedHeadset world(uint64_t{41} << 30, level, charging);
    const QStringList arguments = statusQuestionArguments("s", package);
    const QStringList words = arguments.mid(arguments.indexOf("shell") + 1);
    SessionRun run(*world.headset, words.join(' ').toUtf8());
    // Also 0 for the row whose package is not installed: the dump reports that in its text, not
    // through the status.
    QCOMPARE(run.exitCode, 0);
    const StatusAnswers answers = splitStatusAnswers(QString::fromUtf8(run.out));
    QCOMPARE(readInstalledVersion(answers.packageDump, package).state, viewer);
    const BatteryReading battery = readBattery(answers.battery);
    QCOMPARE(battery.percent.value_or(-1), level);
    QCOMPARE(battery.power, power);
    QCOMPARE(readAvailableBytes(answers.freeSpace).value_or(-1), qint64(41) << 30);
    // The battery question asked alone has to give the same level as inside the combined line.
    // mid(3) drops the three words ahead of the command, and the temporary SessionRun lives until
    // the whole expression is done, so its output can still be read.
    QCOMPARE(readBattery(QString::fromUtf8(
                             SessionRun(*world.headset,
                                        batteryQuestionArguments("s").mid(3).join(' ').toUtf8())
                                 .out))
                 .percent.value_or(-1),
             level);
}

// Covers the order and the limits of the checks made on a complete package. In both version
// columns -1 means that the package is not installed.
void TestShellSession::installChecks_data()
{
    QTest::addColumn<qint64>("installed"); // versionCode on the headset; -1: not installed
    QTest::addColumn<QString>("flags");
    QTest::addColumn<qint64>("versionCode");
    QTest::addColumn<int>("minSdk");
    QTest::addColumn<QString>("codename");
    QTest::addColumn<int>("sdkLevel");
    QTest::addColumn<bool>("lie"); // Success without installing
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<qint64>("after"); // versionCode listed afterwards; -1: not installed

    QTest::newRow("new") << qint64(-1) << "-r" << qint64(3) << 23 << "" << 29 << false
                         << QByteArray("Success\n") << qint64(3);
    QTest::newRow("upgrade") << qint64(2) << "-r" << qint64(3) << 23 << "" << 29 << false
                             << QByteArray("Success\n") << qint64(3);
    // Only a lower version counts as a downgrade; 3 over 3 is accepted.
    QTest::newRow("same version again") << qint64(3) << "-r" << qint64(3) << 23 << "" << 29 << false
                                        << QByteArray("Success\n") << qint64(3);
    QTest::newRow("downgrade") << qint64(4) << "-r" << qint64(3) << 23 << "" << 29 << false
                               << QByteArray("Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n")
                               << qint64(4);
    // The same versions as in the row above, 3 over 4, but -d lets the lower one in.
    QTest::newRow("downgrade allowed") << qint64(4) << "-r -d" << qint64(3) << 23 << "" << 29
                                       << false << QByteArray("Success\n") << qint64(3);
    QTest::newRow("system too old")
        << qint64(-1) << "-r" << qint64(3) << 30 << "" << 29 << false
        << QByteArray("Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: "
                      "/data/app/vmdl.tmp/base.apk (at Binary XML file line #7): Requires newer "
                      "sdk version #30 (current version is #29)]\n")
        << qint64(-1);
    // The limit is inclusive: minSdk 30 installs on level 30, while the row above is refused on
    // level 29.
    QTest::newRow("system just new enough") << qint64(-1) << "-r" << qint64(3) << 30 << "" << 30
                                            << false << QByteArray("Success\n") << qint64(3);
    // A codename is refused on a release platform even though minSdk 23 is below the system's 29.
    // Version 2 stays installed.
    QTest::newRow("preview platform")
        << qint64(2) << "-r" << qint64(3) << 23 << "Q" << 29 << false
        << QByteArray("Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: "
                      "/data/app/vmdl.tmp/base.apk (at Binary XML file line #7): Requires "
                      "development platform Q but this is a release platform.]\n")
        << qint64(2);
    // This package breaks two rules, version 3 under 4 and minSdk 30 over 29. The version has to
    // be checked first, since only one failure is reported.
    QTest::newRow("downgrade is told before the system level")
        << qint64(4) << "-r" << qint64(3) << 30 << "" << 29 << false
        << QByteArray("Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n") << qint64(4);
    // The reply says Success while version 2 stays in place, so a host can only notice it by
    // asking for the version afterwards.
    QTest::newRow("Success that changes nothing")
        << qint64(2) << "-r" << qint64(3) << 23 << "" << 29 << true << QByteArray("Success\n")
        << qint64(2);
}

void TestShellSession::installChecks()
{
    QFETCH(qint64, installed);
    QFETCH(QString, flags);
    QFETCH(qint64, versionCode);
    QFETCH(int, minSdk);
    QFETCH(QString, codename);
    QFETCH(int, sdkLevel);
    QFETCH(bool, lie);
    QFETCH(QByteArray, out);
    QFETCH(qint64, after);

    QTemporaryDir tmp;
    // For a package that is not installed neither file is created; the store then has to start
    // empty from paths that do not exist.
    if (installed >= 0) {
        QFile names(tmp.filePath("packages"));
        QVERIFY(names.open(QIODevice::WriteOnly));
        names.write("com.example.app\n");
        names.close();
        QFile versions(tmp.filePath("versions"));
        QVERIFY(versions.open(QIODevice::WriteOnly));
        // The file object goes out of scope with this block, which closes and flushes it before
        // the Headset is built.
        versions.write("com.example.app versionCode=" + QByteArray::number(installed) +
                       " versionName=old\n");
    }
    HeadsetConfig config;
    config.packagesFile = tmp.filePath("packages").toStdString();
    config.versionsFile = tmp.filePath("versions").toStdString();
    config.sdkLevel = sdkLevel;
    config.successWithoutInstall = lie;
    Headset headset(config);

    testapk::Manifest manifest;
    manifest.versionCode = static_cast<uint32_t>(versionCode);
    manifest.versionName = "new";
    manifest.minSdk = static_cast<uint32_t>(minSdk);
    manifest.minSdkCodename = codename.toStdString();
    const std::string apk = testapk::apk(manifest);
    // The flags are pasted in as text, so "-r -d" reaches the command as two separate options.
    SessionRun run(headset, "cmd package install " + flags.toUtf8() + " -S " +
                                QByteArray::number(static_cast<qint64>(apk.size())));
    run.session->feedInput(apk);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, out == "Success\n" ? 0 : 1);
    QCOMPARE(headset.packages.contains("com.example.app"), after >= 0);
    if (after >= 0) {
        QCOMPARE(qint64(headset.packages.version("com.example.app").versionCode), after);
        // What the headset keeps is what it lists after a restart.
        const PackageStore reread(config.packagesFile, config.versionsFile);
        QCOMPARE(qint64(reread.version("com.example.app").versionCode), after);
        // The name tells a replaced package from an untouched one where the number can't: in "same
        // version again" the code is 3 before and after, and only "new" proves that the upload was
        // stored.
        QCOMPARE(reread.version("com.example.app").versionName,
                 std::string(after == versionCode && !lie ? "new" : "old"));
    }
}

// Android sizes the install session from -S before it takes a byte; a package that fits the
// session but not the unpacking is refused once it is in.
void TestShellSession::tooLargeIsRefusedBeforeItsBytes()
{
    const std::string apk = packageApk("com.example.app");
    const auto size = static_cast<uint64_t>(apk.size());
    {
        // One byte less than the announced size: the session itself does not fit, so the command
        // has to end before it asks for input.
        QueriedHeadset world(size - 1);
        SessionRun run(*world.headset,
                       "cmd package install -r -S " + QByteArray::number(qulonglong(size)));
        QCOMPARE(run.exitCode, 255);
        // A host must not start sending now, because no install is left to take the bytes.
        QVERIFY(!run.session->receivingPackage());
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("\nException occurred while executing:\n"
                                    "android.os.ParcelableException: java.io.IOException: "
                                    "Requested internal only, but not enough space\n"),
                 run.err.constData());
        QVERIFY(!world.headset->packages.contains("com.example.app"));
    }
    // The package needs its size twice, once for the session and once for unpacking. For a size of
    // 1000 a room of 999 is refused at once, 1000 and 1999 after the bytes are in, and 2000 is
    // enough.
    for (const uint64_t room : {size, 2 * size - 1}) {
        QueriedHeadset world(room);
        SessionRun run(*world.headset,
                       "cmd package install -r -S " + QByteArray::number(qulonglong(size)));
        QVERIFY(run.session->receivingPackage());
        run.session->feedInput(apk);
        QCOMPARE(run.out, QByteArray("Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!world.headset->packages.contains("com.example.app"));
    }
    // Exactly twice the size is the smallest room that has to work.
    QueriedHeadset world(2 * size);
    SessionRun run(*world.headset,
                   "cmd package install -r -S " + QByteArray::number(qulonglong(size)));
    run.session->feedInput(apk);
    QCOMPARE(run.out, QByteArray("Success\n"));
}

// Creates a QCoreApplication without any GUI; its event loop is needed by the test with the stall
// timer.
QTEST_GUILESS_MAIN(TestShellSession)
#include "test_shellsession.moc"
