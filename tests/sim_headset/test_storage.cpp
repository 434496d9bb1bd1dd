// The headset's external storage: removal and listing stay inside its folder.
#include "simtest.h"
#include "storage.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

class TestStorage : public QObject
{
    Q_OBJECT

private slots:
    void storage_data();
    void storage();
    void storageWithoutFolder();
};

void TestStorage::storage_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("gone");

    // Every row also checks that everything outside store/ and everything not in `gone` is there.
    const QString sd = QStringLiteral("/sdcard");
    QTest::newRow("file") << sd << QByteArray("rm /sdcard/a.txt") << QByteArray() << QByteArray()
                          << 0 << QStringList{"store/a.txt"};
    QTest::newRow("folder needs -r")
        << sd << QByteArray("rm /sdcard/d") << QByteArray()
        << QByteArray("rm: /sdcard/d: Is a directory\n") << 1 << QStringList();
    QTest::newRow("folder with a link out") << sd << QByteArray("rm -r /sdcard/d") << QByteArray()
                                            << QByteArray() << 0 << QStringList{"store/d"};
    QTest::newRow("missing path, the rest goes on")
        << sd << QByteArray("rm -r /sdcard/nope \"$EXTERNAL_STORAGE/a.txt\"") << QByteArray()
        << QByteArray("rm: /sdcard/nope: No such file or directory\n") << 1
        << QStringList{"store/a.txt"};
    QTest::newRow("-f hides missing paths")
        << sd << QByteArray("rm -rf /sdcard/nope /sdcard/empty") << QByteArray() << QByteArray()
        << 0 << QStringList{"store/empty"};
    QTest::newRow("relative to /") << sd << QByteArray("rm sdcard/./d/../a.txt") << QByteArray()
                                   << QByteArray() << 0 << QStringList{"store/a.txt"};
    QTest::newRow("dot-dot out of the root")
        << sd << QByteArray("rm -rf /sdcard/../outside /sdcard/d/../../store.txt") << QByteArray()
        << QByteArray("rm: /sdcard/../outside: Permission denied\n"
                      "rm: /sdcard/d/../../store.txt: Permission denied\n")
        << 1 << QStringList();
    QTest::newRow("the root itself stays")
        << sd << QByteArray("rm -rf /sdcard/ /sdcard/d/..") << QByteArray()
        << QByteArray("rm: /sdcard/: Permission denied\nrm: /sdcard/d/..: Permission denied\n") << 1
        << QStringList();
    QTest::newRow("path outside") << sd << QByteArray("rm -rf /data /") << QByteArray()
                                  << QByteArray("rm: /data: Permission denied\n"
                                                "rm: /: Permission denied\n")
                                  << 1 << QStringList();
    QTest::newRow("a link is removed, not followed")
        << sd << QByteArray("rm -r /sdcard/link_out /sdcard/link_file") << QByteArray()
        << QByteArray() << 0 << QStringList{"store/link_out", "store/link_file"};
    QTest::newRow("no way through a link")
        << sd << QByteArray("rm -rf /sdcard/link_out/keep.txt /sdcard/link_out/sub") << QByteArray()
        << QByteArray("rm: /sdcard/link_out/keep.txt: Permission denied\n"
                      "rm: /sdcard/link_out/sub: Permission denied\n")
        << 1 << QStringList();
    QTest::newRow("through a file")
        << sd << QByteArray("rm /sdcard/a.txt/x") << QByteArray()
        << QByteArray("rm: /sdcard/a.txt/x: Not a directory\n") << 1 << QStringList();
    QTest::newRow("root with blanks, unquoted splits")
        << QStringLiteral("/my storage") << QByteArray("rm $EXTERNAL_STORAGE/a.txt") << QByteArray()
        << QByteArray("rm: /my: Permission denied\nrm: storage/a.txt: Permission denied\n") << 1
        << QStringList();
    QTest::newRow("root with blanks, quoted")
        << QStringLiteral("/my storage") << QByteArray("rm \"$EXTERNAL_STORAGE/a.txt\"")
        << QByteArray() << QByteArray() << 0 << QStringList{"store/a.txt"};
    QTest::newRow("root is normalised")
        << QStringLiteral("/sdcard/../storage/./emulated/0/")
        << QByteArray("rm /storage/emulated/0/a.txt") << QByteArray() << QByteArray() << 0
        << QStringList{"store/a.txt"};
    QTest::newRow("root with quotes and dollars")
        << QStringLiteral("/x'$y\"")
        << QByteArray("rm \"$EXTERNAL_STORAGE\"/a.txt '/x'\\''$y\"/d/x.txt'") << QByteArray()
        << QByteArray() << 0 << QStringList{"store/a.txt", "store/d/x.txt"};
    QTest::newRow("list a folder")
        << sd << QByteArray("ls /sdcard") << QByteArray("a.txt\nd\nempty\nlink_file\nlink_out\n")
        << QByteArray() << 0 << QStringList();
    QTest::newRow("list a link, not its target")
        << sd << QByteArray("ls /sdcard/link_out /sdcard/d/e")
        << QByteArray("/sdcard/link_out\n/sdcard/d/e:\nlink_in\ny.txt\n") << QByteArray() << 0
        << QStringList();
    QTest::newRow("list outside") << sd << QByteArray("ls /etc") << QByteArray()
                                  << QByteArray("ls: /etc: Permission denied\n") << 1
                                  << QStringList();
}

void TestStorage::storage()
{
    QFETCH(QString, root);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QStringList, gone);

    StorageTree tree;
    QVERIFY(tree.tmp.isValid());
    const QStringList all = {"store/a.txt",       "store/d",           "store/d/x.txt",
                             "store/d/e/y.txt",   "store/empty",       "store/link_out",
                             "store/link_file",   "store/d/e/link_in", "outside/keep.txt",
                             "outside/sub/z.txt", "store.txt"};
    HeadsetConfig config;
    config.externalStorage = root.toStdString();
    config.storageDir = tree.store().toStdString();
    Headset headset(config);

    SessionRun run(headset, line);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString& path : all) {
        const bool removed = std::any_of(gone.begin(), gone.end(), [&](const QString& g) {
            return path == g || path.startsWith(g + '/');
        });
        QVERIFY2(tree.exists(path) != removed, qPrintable(path));
    }
}

void TestStorage::storageWithoutFolder()
{
    Headset headset(HeadsetConfig{});
    SessionRun run(headset, "rm -r /sdcard/x; rm -f /sdcard/x; ls /sdcard");
    QCOMPARE(run.err, QByteArray("rm: /sdcard/x: No such file or directory\n"
                                 "ls: /sdcard: No such file or directory\n"));
    QCOMPARE(run.exitCode, 1);
}

QTEST_GUILESS_MAIN(TestStorage)
#include "test_storage.moc"
