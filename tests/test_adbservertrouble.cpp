// adb's words when its server cannot make its folder, as the real client printed them.

#include "adbservertrouble.h"
#include "adbwords.h"

#include <QTest>

class TestAdbServerTrouble : public QObject
{
    Q_OBJECT

private slots:
    void folderTrouble_data();
    void folderTrouble();
    void words();
};

void TestAdbServerTrouble::folderTrouble_data()
{
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("cause");

    // A HOME on a read-only mount, whole as adb 29 wrote it on its error stream.
    QTest::newRow("read-only HOME")
        << "* daemon not running; starting now at tcp:27556\n"
           "ADB server didn't ACK\n"
           "Full server startup log: /tmp/adb.0.log\n"
           "Server had pid: 24113\n"
           "--- adb starting (pid 24113) ---\n"
           "adb I 12-21 03:19:45 24113 24113 main.cpp:60] Android Debug Bridge version 1.0.41\n"
           "adb I 12-21 03:19:45 24113 24113 main.cpp:60] Version 29.0.6-debian\n"
           "adb I 12-21 03:19:45 24113 24113 auth.cpp:437] adb_auth_init...\n"
           "adb F 12-21 03:19:45 24113 24113 adb_utils.cpp:316] Cannot mkdir "
           "'/tmp/adbt/ro/.android': Read-only file system\n"
           "\n"
           "* failed to start daemon\n"
           "adb: failed to check server version: cannot connect to daemon\n"
        << "/tmp/adbt/ro/.android"
        << "Read-only file system";
    QTest::newRow("HOME under a file")
        << "adb F 12-21 03:19:40 24029 24029 adb_utils.cpp:316] Cannot mkdir "
           "'/tmp/adbt/afile/home/.android': Not a directory\r\n* failed to start daemon\n"
        << "/tmp/adbt/afile/home/.android"
        << "Not a directory";
    QTest::newRow("blanks in the path")
        << "adb F 1 2 adb_utils.cpp:316] Cannot mkdir '/home/a b/.android': Permission denied\n"
        << "/home/a b/.android"
        << "Permission denied";
    QTest::newRow("server started") << "* daemon not running; starting now at tcp:5037\n"
                                       "* daemon started successfully\n"
                                    << ""
                                    << "";
    QTest::newRow("other trouble")
        << "adb F 1 2 main.cpp:144] could not install *smartsocket* listener: Address already in "
           "use\n* failed to start daemon\n"
        << ""
        << "";
    QTest::newRow("unquoted path is not taken") << "Cannot mkdir /x/.android: No space left\n"
                                                << ""
                                                << "";
}

void TestAdbServerTrouble::folderTrouble()
{
    QFETCH(QString, errors);
    QFETCH(QString, folder);
    QFETCH(QString, cause);

    const AdbFolderTrouble trouble = adbFolderTrouble(errors);
    QCOMPARE(trouble.folder, folder);
    QCOMPARE(trouble.cause, cause);
    QCOMPARE(trouble.isFound(), !folder.isEmpty());
}

void TestAdbServerTrouble::words()
{
    const AdbFolderTrouble trouble =
        adbFolderTrouble("adb F 1 2 adb_utils.cpp:316] Cannot mkdir '/h/.android': Read-only "
                         "file system\n");
    QCOMPARE(trouble.words, QString("Cannot mkdir '/h/.android': Read-only file system"));
    QCOMPARE(adbFolderStatusDetail(trouble),
             QString("adb cannot write its folder \u2068/h/.android\u2069 (\u2068Read-only file "
                     "system\u2069)"));
    QCOMPARE(
        adbFolderClickLine(trouble),
        QString("Error: adb cannot write its folder \u2068/h/.android\u2069: \"\u2068Cannot mkdir "
                "'/h/.android': Read-only file system\u2069\". Make that folder writable, or "
                "start the program with HOME set to a folder you can write."));
}

QTEST_GUILESS_MAIN(TestAdbServerTrouble)
#include "test_adbservertrouble.moc"
