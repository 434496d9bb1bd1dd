// Where adb's server is, read from the environment as adb 29 reads it. The expectations were
// taken from the real client: which socket it connected to, or the words it refused with.

#include "adbserveraddress.h"

#include <QTest>

Q_DECLARE_METATYPE(AdbServerAddress::Kind)

namespace {

// "NAME=VALUE" pairs; a pair without "=" is left out of the environment.
QProcessEnvironment environmentOf(const QStringList& pairs)
{
    QProcessEnvironment environment;
    for (const QString& pair : pairs) {
        const int equals = pair.indexOf('=');
        environment.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return environment;
}

} // namespace

class TestAdbServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void fromEnvironment_data();
    void fromEnvironment();
    void processEnvironmentIsRead();
};

void TestAdbServerAddress::fromEnvironment_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<AdbServerAddress::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("where");

    using A = AdbServerAddress;
    QTest::newRow("nothing set") << QStringList{} << A::Tcp << "" << 5037 << "" << true
                                 << "port 5037";
    QTest::newRow("port") << QStringList{"ANDROID_ADB_SERVER_PORT=27019"} << A::Tcp << "" << 27019
                          << "" << true << "port 27019";
    QTest::newRow("leading zero is decimal") << QStringList{"ANDROID_ADB_SERVER_PORT=027019"}
                                             << A::Tcp << "" << 27019 << "" << true << "port 27019";
    QTest::newRow("0x is hex") << QStringList{"ANDROID_ADB_SERVER_PORT=0x6d7b"} << A::Tcp << ""
                               << 28027 << "" << true << "port 28027";
    QTest::newRow("blanks and sign before") << QStringList{"ANDROID_ADB_SERVER_PORT= +27019"}
                                            << A::Tcp << "" << 27019 << "" << true << "port 27019";
    QTest::newRow("empty port is the default") << QStringList{"ANDROID_ADB_SERVER_PORT="} << A::Tcp
                                               << "" << 5037 << "" << true << "port 5037";
    QTest::newRow("highest port") << QStringList{"ANDROID_ADB_SERVER_PORT=65535"} << A::Tcp << ""
                                  << 65535 << "" << true << "port 65535";
    for (const char* bad : {"27019 ", "65536", "0", "-1", "5037x", "port"}) {
        QTest::newRow(qPrintable(QString("port %1 refused").arg(bad)))
            << QStringList{QString("ANDROID_ADB_SERVER_PORT=%1").arg(bad)} << A::Rejected << "" << 0
            << "" << false
            << QString("ANDROID_ADB_SERVER_PORT ($ANDROID_ADB_SERVER_PORT must be a positive "
                       "number less than 65535: got \"%1\")")
                   .arg(bad);
    }

    QTest::newRow("address and port")
        << QStringList{"ANDROID_ADB_SERVER_ADDRESS=127.0.0.2", "ANDROID_ADB_SERVER_PORT=27019"}
        << A::Tcp << "127.0.0.2" << 27019 << "" << false << "127.0.0.2:27019";
    QTest::newRow("address alone") << QStringList{"ANDROID_ADB_SERVER_ADDRESS=localhost"} << A::Tcp
                                   << "localhost" << 5037 << "" << true << "port 5037";
    // adb writes "tcp:::1:5037" and then takes the whole as a host name it cannot find.
    QTest::newRow("IPv6 address") << QStringList{"ANDROID_ADB_SERVER_ADDRESS=::1"} << A::Tcp
                                  << "::1:5037" << 5555 << "" << false << "[::1:5037]:5555";
    QTest::newRow("empty address")
        << QStringList{"ANDROID_ADB_SERVER_ADDRESS=", "ANDROID_ADB_SERVER_PORT=27019"}
        << A::Rejected << "" << 0 << "" << false
        << "ANDROID_ADB_SERVER_ADDRESS (no host in ':27019')";

    QTest::newRow("socket before port")
        << QStringList{"ADB_SERVER_SOCKET=tcp:27019", "ANDROID_ADB_SERVER_PORT=5037",
                       "ANDROID_ADB_SERVER_ADDRESS=127.0.0.2"}
        << A::Tcp << "" << 27019 << "" << true << "port 27019";
    QTest::newRow("socket, leading zero") << QStringList{"ADB_SERVER_SOCKET=tcp:027019"} << A::Tcp
                                          << "" << 27019 << "" << true << "port 27019";
    QTest::newRow("socket with localhost")
        << QStringList{"ADB_SERVER_SOCKET=tcp:localhost:27019"} << A::Tcp << "localhost" << 27019
        << "" << true << "port 27019";
    QTest::newRow("socket with host")
        << QStringList{"ADB_SERVER_SOCKET=tcp:127.0.0.1:27019"} << A::Tcp << "127.0.0.1" << 27019
        << "" << false << "127.0.0.1:27019";
    QTest::newRow("socket with IPv6") << QStringList{"ADB_SERVER_SOCKET=tcp:[::1]:27019"} << A::Tcp
                                      << "::1" << 27019 << "" << false << "[::1]:27019";
    QTest::newRow("socket, host without port")
        << QStringList{"ADB_SERVER_SOCKET=tcp:localhost"} << A::Tcp << "localhost" << 5555 << ""
        << true << "port 5555";
    QTest::newRow("socket, port after host is read as sscanf does")
        << QStringList{"ADB_SERVER_SOCKET=tcp:localhost:27019x"} << A::Tcp << "localhost" << 27019
        << "" << true << "port 27019";
    QTest::newRow("abstract socket")
        << QStringList{"ADB_SERVER_SOCKET=localabstract:adbsock"} << A::LocalAbstract << "" << 0
        << "adbsock" << true << "socket @adbsock";
    QTest::newRow("socket file") << QStringList{"ADB_SERVER_SOCKET=localfilesystem:/run/adb"}
                                 << A::LocalFilesystem << "" << 0 << "/run/adb" << true
                                 << "socket /run/adb";
    QTest::newRow("local is a socket file")
        << QStringList{"ADB_SERVER_SOCKET=local:/run/adb"} << A::LocalFilesystem << "" << 0
        << "/run/adb" << true << "socket /run/adb";
    QTest::newRow("empty socket") << QStringList{"ADB_SERVER_SOCKET="} << A::Rejected << "" << 0
                                  << "" << false
                                  << "ADB_SERVER_SOCKET (not a kind of socket adb knows: )";
    QTest::newRow("unknown socket")
        << QStringList{"ADB_SERVER_SOCKET=garbage"} << A::Rejected << "" << 0 << "" << false
        << "ADB_SERVER_SOCKET (not a kind of socket adb knows: garbage)";
    QTest::newRow("reserved socket")
        << QStringList{"ADB_SERVER_SOCKET=localreserved:adbd"} << A::Rejected << "" << 0 << ""
        << false << "ADB_SERVER_SOCKET (socket type localreserved is unavailable on this platform)";
    QTest::newRow("socket port too high")
        << QStringList{"ADB_SERVER_SOCKET=tcp:65536"} << A::Rejected << "" << 0 << "" << false
        << "ADB_SERVER_SOCKET (bad port number '65536')";
    QTest::newRow("socket, bad port after host")
        << QStringList{"ADB_SERVER_SOCKET=tcp:localhost:0"} << A::Rejected << "" << 0 << "" << false
        << "ADB_SERVER_SOCKET (bad port number '0' in 'localhost:0')";
    QTest::newRow("socket, unclosed IPv6")
        << QStringList{"ADB_SERVER_SOCKET=tcp:[::1:27019"} << A::Rejected << "" << 0 << "" << false
        << "ADB_SERVER_SOCKET (bad IPv6 address '[::1:27019')";
}

void TestAdbServerAddress::fromEnvironment()
{
    QFETCH(QStringList, environment);
    QFETCH(AdbServerAddress::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, name);
    QFETCH(bool, local);
    QFETCH(QString, where);

    const AdbServerAddress address = adbServerAddress(environmentOf(environment));
    QCOMPARE(address.kind, kind);
    QCOMPARE(address.host, host);
    QCOMPARE(int(address.port), port);
    QCOMPARE(address.name, name);
    QCOMPARE(address.isLocal(), local);
    QCOMPARE(address.where(), where);
}

// The children inherit this program's environment, so the address is read from it too.
void TestAdbServerAddress::processEnvironmentIsRead()
{
    qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.3:4242");
    const AdbServerAddress address = adbServerAddress();
    qunsetenv("ADB_SERVER_SOCKET");
    QCOMPARE(address.host, QString("127.0.0.3"));
    QCOMPARE(int(address.port), 4242);
    QCOMPARE(address.source, QString("ADB_SERVER_SOCKET"));
}

QTEST_GUILESS_MAIN(TestAdbServerAddress)
#include "test_adbserveraddress.moc"
