// The headset shell's commands and its package manager, run in-process.
#include "shellsession.h"
#include "simtest.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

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
};

void TestShellSession::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("echo") << QByteArray("echo a  b") << QByteArray("a b\n") << QByteArray() << 0;
    QTest::newRow("echo -n") << QByteArray("echo -n a") << QByteArray("a") << QByteArray() << 0;
    QTest::newRow("full path") << QByteArray("/system/bin/echo a") << QByteArray("a\n")
                               << QByteArray() << 0;
    QTest::newRow("unknown command") << QByteArray("nosuch a b") << QByteArray()
                                     << QByteArray("/system/bin/sh: nosuch: not found\n") << 127;
    QTest::newRow("quoted line names the whole word")
        << QByteArray("\"echo $EXTERNAL_STORAGE\"") << QByteArray()
        << QByteArray("/system/bin/sh: echo /sdcard: not found\n") << 127;
    QTest::newRow("status of the previous command")
        << QByteArray("nosuch; echo $?") << QByteArray("127\n")
        << QByteArray("/system/bin/sh: nosuch: not found\n") << 0;
    QTest::newRow("last command gives the status")
        << QByteArray("false; true") << QByteArray() << QByteArray() << 0;
    QTest::newRow("and skips after failure, or runs")
        << QByteArray("false && echo no || echo yes") << QByteArray("yes\n") << QByteArray() << 0;
    QTest::newRow("skipped command keeps the status")
        << QByteArray("false || false && echo no") << QByteArray() << QByteArray() << 1;
    QTest::newRow("exit stops the line")
        << QByteArray("echo a; exit 3; echo b") << QByteArray("a\n") << QByteArray() << 3;
    QTest::newRow("a syntax error runs nothing")
        << QByteArray("echo before; echo $(id)") << QByteArray()
        << QByteArray("/system/bin/sh: syntax error: command substitution is not supported\n") << 2;
    QTest::newRow("list packages")
        << QByteArray("pm list packages") << QByteArray("package:com.a.one\npackage:com.b.two\n")
        << QByteArray() << 0;
    QTest::newRow("list packages filtered")
        << QByteArray("cmd package list packages -3 two") << QByteArray("package:com.b.two\n")
        << QByteArray() << 0;
    QTest::newRow("list packages, no match")
        << QByteArray("pm list packages zzz") << QByteArray() << QByteArray() << 0;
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
    seed.write("com.b.two\ncom.a.one\n");
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    Headset headset(config);

    SessionRun run(headset, line);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
}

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
    QTest::newRow("exists without -r")
        << QStringList{"com.example.app"} << QString() << QByteArray("cmd package install -S SIZE")
        << apk << false
        << QByteArray("Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install "
                      "com.example.app without first uninstalling.]\n")
        << 1 << QStringList{"com.example.app"};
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
    QTest::newRow("stream ends early")
        << QStringList() << QString() << QByteArray("cmd package install -S SIZE") << apk << true
        << QByteArray("Failure [INSTALL_FAILED_INVALID_APK: the stream ended after ") << 1
        << QStringList();
    QTest::newRow("later commands wait for the package")
        << QStringList() << QString()
        << QByteArray("cmd package install -S SIZE && pm list packages; echo $?") << apk << false
        << QByteArray("Success\npackage:com.example.app\n0\n") << 0
        << QStringList{"com.example.app"};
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
    seed.write(installed.join('\n').toUtf8());
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    if (!refuse.isEmpty()) {
        config.refuseInstall = refuse.toStdString();
    }
    Headset headset(config);

    const int packages = line.count("SIZE");
    SessionRun run(headset, QByteArray(line).replace("SIZE", QByteArray::number(payload.size())));
    QCOMPARE(run.out, QByteArray()); // nothing before the bytes are in
    QCOMPARE(run.exitCode, -1);
    QByteArray all;
    for (int i = 0; i < packages; ++i) {
        all += payload;
    }
    if (endEarly) {
        all.chop(1);
    }
    // Uneven pieces, as the host's WRTEs would cut them.
    const int first = 1;
    const int second = all.size() / 2 + 3;
    run.session->feedInput(all.left(first).toStdString());
    run.session->feedInput(all.mid(first, second).toStdString());
    run.session->feedInput(all.mid(first + second).toStdString());
    if (endEarly) {
        QCOMPARE(run.exitCode, -1);
        run.session->endInput();
    }
    QVERIFY2(run.out.startsWith(out), run.out.constData());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(sorted(headset.packages.names()), after);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts), after);
}

void TestShellSession::installFromStorage()
{
    StorageTree tree;
    QFile apk(tree.path(QStringLiteral("store/app.apk")));
    QVERIFY(apk.open(QIODevice::WriteOnly));
    apk.write(bytes(packageApk("com.example.app")));
    apk.close();
    QFile outside(tree.path(QStringLiteral("outside/app.apk")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(bytes(packageApk("com.outside.app")));
    outside.close();
    HeadsetConfig config;
    config.storageDir = tree.store().toStdString();
    Headset headset(config);

    SessionRun run(headset,
                   "pm install /sdcard/link_out/app.apk; pm install $EXTERNAL_STORAGE/app.apk");
    QCOMPARE(run.out, QByteArray("Failure [INSTALL_FAILED_INVALID_URI: /sdcard/link_out/app.apk: "
                                 "Permission denied]\nSuccess\n"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sorted(headset.packages.names()), QStringList{"com.example.app"});
}

void TestShellSession::installStallsThenAnswers()
{
    HeadsetConfig config;
    config.installStallMs = 30;
    Headset headset(config);
    const std::string apk = packageApk("com.example.app");
    SessionRun run(headset,
                   "cmd package install -S " + QByteArray::number(static_cast<int>(apk.size())));
    QElapsedTimer clock;
    clock.start();
    run.session->feedInput(apk);
    // The timer cannot have fired: no event has been processed since the bytes came in.
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!headset.packages.contains("com.example.app"));
    QVERIFY(waitFor([&] { return run.exitCode >= 0; }));
    QVERIFY(clock.elapsed() >= 30); // never early
    QCOMPARE(run.out, QByteArray("Success\n"));
    QCOMPARE(run.exitCode, 0);
}

void TestShellSession::installDropsConnection()
{
    HeadsetConfig config;
    config.dropDuringInstall = true;
    Headset headset(config);
    SessionRun run(headset, "echo before; cmd package install -S 100");
    QCOMPARE(run.out, QByteArray("before\n"));
    QVERIFY(!run.dropped);
    run.session->feedInput(std::string(10, 'x'));
    QVERIFY(run.dropped);
    QCOMPARE(run.exitCode, -1);
    QCOMPARE(run.out, QByteArray("before\n"));
}

QTEST_GUILESS_MAIN(TestShellSession)
#include "test_shellsession.moc"
