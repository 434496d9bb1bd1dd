// The wire protocol as a host sees it: handshake, flow control, streams, refusals.
#include "adbdevice.h"
#include "simtest.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

class TestAdbDevice : public QObject
{
    Q_OBJECT

private slots:
    void wireFlowControl();
    void wireStreamedInstall();
    void wireShellInput_data();
    void wireShellInput();
    void wireRefusals();
    void wireUnauthorized();
};

void TestAdbDevice::wireFlowControl()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    QFile seed(file);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    QByteArray expected;
    for (int i = 0; i < 150; ++i) {
        const QByteArray name = "com.example.p" + QByteArray::number(1000 + i);
        seed.write(name + '\n');
        expected += "package:" + name + '\n';
    }
    seed.close();
    HeadsetConfig config;
    config.packagesFile = file.toStdString();
    config.maxPayload = 256;
    Headset headset(config);
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());

    const uint32_t hostMax = 100;
    host.send(adb::kCnxn, 0x01000001, hostMax, "host::features=shell_v2,cmd");
    Message m;
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kCnxn);
    QCOMPARE(m.arg0, adb::kVersion);
    QCOMPARE(m.arg1, 256u);
    QCOMPARE(m.data, QByteArray("device::ro.product.name=vr_sim;ro.product.model=Quest;"
                                "ro.product.device=vr_sim;features=shell_v2,cmd"));

    host.send(adb::kOpen, 7, 0, QByteArray("shell,v2,raw:pm list packages") + '\0');
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    QCOMPARE(m.arg1, 7u);
    const uint32_t deviceId = m.arg0;
    QVERIFY(deviceId != 0);

    QByteArray stream;
    uint32_t probe = 100;
    int writes = 0;
    for (;;) {
        QVERIFY(host.read(m));
        if (m.command == adb::kClse) {
            QCOMPARE(m.arg0, deviceId);
            QCOMPARE(m.arg1, 7u);
            break;
        }
        QCOMPARE(m.command, adb::kWrte);
        QCOMPARE(m.arg0, deviceId);
        QCOMPARE(m.arg1, 7u);
        QVERIFY2(m.data.size() <= static_cast<int>(hostMax),
                 qPrintable(QString::number(m.data.size())));
        stream += m.data;
        ++writes;
        // A refused OPEN answers at once; any WRTE sent before our OKAY would arrive before it.
        host.send(adb::kOpen, ++probe, 0, QByteArray("sync:", 6));
        QVERIFY(host.read(m));
        QCOMPARE(m.command, adb::kClse);
        QCOMPARE(m.arg0, 0u);
        QCOMPARE(m.arg1, probe);
        host.send(adb::kOkay, 7, deviceId);
    }
    QVERIFY(writes > expected.size() / static_cast<int>(hostMax));

    QByteArray out;
    int exitCode = -1;
    while (stream.size() >= 5) {
        const char id = stream[0];
        const QByteArray length = stream.mid(1, 4);
        const uint32_t size = static_cast<uint8_t>(length[0]) |
                              static_cast<uint8_t>(length[1]) << 8 |
                              static_cast<uint8_t>(length[2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(length[3])) << 24;
        QVERIFY(stream.size() >= static_cast<int>(5 + size));
        QCOMPARE(exitCode, -1); // nothing after the exit packet
        if (id == 1) {
            out += stream.mid(5, static_cast<int>(size));
        } else {
            QCOMPARE(int(id), 3);
            QCOMPARE(size, 1u);
            exitCode = static_cast<uint8_t>(stream[5]);
        }
        stream.remove(0, static_cast<int>(5 + size));
    }
    QCOMPARE(stream, QByteArray());
    QCOMPARE(out, expected);
    QCOMPARE(exitCode, 0);
}

void TestAdbDevice::wireStreamedInstall()
{
    HeadsetConfig config;
    config.maxPayload = 4096;
    Headset headset(config);
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message m;
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kCnxn);

    // Padded so that it takes several WRTEs.
    const std::string padded =
        testapk::zip({{"assets/blob", std::string(10000, 'q'), false},
                      {"AndroidManifest.xml", testapk::manifestXml({}), true}});
    const QByteArray service =
        "exec:cmd package 'install' '-r' -S " + QByteArray::number(static_cast<int>(padded.size()));
    host.send(adb::kOpen, 3, 0, service + '\0');
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    const uint32_t deviceId = m.arg0;
    for (size_t at = 0; at < padded.size(); at += 4096) {
        host.send(adb::kWrte, 3, deviceId, bytes(padded.substr(at, 4096)));
        QVERIFY(host.read(m));
        if (at + 4096 < padded.size()) {
            QCOMPARE(m.command, adb::kOkay);
            QCOMPARE(m.arg0, deviceId);
            QCOMPARE(m.arg1, 3u);
        }
    }
    // The last piece completes the package: the reply may come before or after its OKAY.
    QByteArray reply;
    bool closed = false;
    do {
        if (m.command == adb::kWrte) {
            reply += m.data;
            host.send(adb::kOkay, 3, deviceId);
        } else if (m.command == adb::kClse) {
            closed = true;
            break;
        }
    } while (host.read(m));
    QVERIFY(closed);
    QCOMPARE(reply, QByteArray("Success\n"));
    QVERIFY(headset.packages.contains("com.example.app"));
    // The host answers the device's CLSE with its own; that id is unknown by now.
    host.send(adb::kClse, 3, deviceId);
    host.send(adb::kOpen, 4, 0, QByteArray("shell:echo hi", 14));
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    QVERIFY(m.arg0 != deviceId);
}

void TestAdbDevice::wireShellInput_data()
{
    QTest::addColumn<bool>("closeEarly");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("whole package") << false << QByteArray("Success\n") << 0;
    QTest::newRow("stdin closed early")
        << true << QByteArray("Failure [INSTALL_FAILED_INVALID_APK: the stream ended after ") << 1;
}

// Stdin in shell protocol packets whose boundaries do not match the WRTEs'.

// Stdin in shell protocol packets whose boundaries do not match the WRTEs'.
void TestAdbDevice::wireShellInput()
{
    QFETCH(bool, closeEarly);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);

    Headset headset(HeadsetConfig{});
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message m;
    QVERIFY(host.read(m));

    const QByteArray apk = bytes(packageApk("com.example.app"));
    host.send(adb::kOpen, 5, 0,
              "shell,v2,raw:cmd package install -S " + QByteArray::number(apk.size()) + '\0');
    QVERIFY(host.read(m));
    QCOMPARE(m.command, adb::kOkay);
    const uint32_t deviceId = m.arg0;
    const QByteArray input = shellPacket(0, apk.left(100)) + shellPacket(5, "24x80,0x0") +
                             shellPacket(0, apk.mid(100, closeEarly ? 10 : -1)) +
                             shellPacket(4, {});
    QByteArray reply;
    bool closed = false;
    // Reads up to the device's OKAY for our last WRTE, or to its CLSE; takes in its WRTEs.
    auto awaitOkay = [&]() -> bool {
        Message next;
        while (host.read(next)) {
            if (next.command == adb::kWrte) {
                reply += next.data;
                host.send(adb::kOkay, 5, deviceId);
            } else if (next.command == adb::kClse) {
                closed = true;
                return false;
            } else {
                return next.command == adb::kOkay;
            }
        }
        return false;
    };
    for (int at = 0; at < input.size() && !closed; at += 77) {
        host.send(adb::kWrte, 5, deviceId, input.mid(at, 77));
        QVERIFY(awaitOkay() || closed);
    }
    while (!closed && (awaitOkay() || closed)) {
    }
    QVERIFY(closed);
    const QByteArray expectedEnd = shellPacket(3, QByteArray(1, static_cast<char>(exitCode)));
    QVERIFY2(reply.endsWith(expectedEnd), reply.toHex().constData());
    QCOMPARE(reply.at(0), '\1');
    QVERIFY2(reply.mid(5).startsWith(out), reply.constData());
}

void TestAdbDevice::wireRefusals()
{
    Headset headset(HeadsetConfig{});
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message m;
    QVERIFY(host.read(m));
    uint32_t id = 10;
    for (const char* service :
         {"sync:", "shell:", "shell,v2,pty:", "reboot:", "shell-v2:echo", "jdwp:1"}) {
        host.send(adb::kOpen, ++id, 0, QByteArray(service) + '\0');
        QVERIFY(host.read(m));
        QCOMPARE(m.command, adb::kClse);
        QCOMPARE(m.arg0, 0u);
        QCOMPARE(m.arg1, id);
    }
    // A header whose magic does not match ends the connection.
    host.sendRaw(bytes(testapk::le32(adb::kOkay) + testapk::le32(0) + testapk::le32(0) +
                       testapk::le32(0) + testapk::le32(0) + testapk::le32(0)));
    QVERIFY(host.disconnected());
}

void TestAdbDevice::wireUnauthorized()
{
    HeadsetConfig config;
    config.unauthorized = true;
    Headset headset(config);
    AdbDevice device(headset);
    QVERIFY(device.listen(0));
    WireHost host(device.port());
    host.send(adb::kCnxn, 0x01000001, 1u << 20, "host::");
    Message first;
    QVERIFY(host.read(first));
    QCOMPARE(first.command, adb::kAuth);
    QCOMPARE(first.arg0, adb::kAuthToken);
    QCOMPARE(first.data.size(), 20);
    host.send(adb::kAuth, adb::kAuthSignature, 0, QByteArray(256, 's'));
    Message second;
    QVERIFY(host.read(second));
    QCOMPARE(second.command, adb::kAuth);
    QCOMPARE(second.arg0, adb::kAuthToken);
    QCOMPARE(second.data.size(), 20);
    QVERIFY(second.data != first.data);
    // Not let in: a stream cannot open, and a signature still gets a new token, not CNXN.
    host.send(adb::kAuth, adb::kAuthPublicKey, 0, QByteArray("key\0", 4));
    host.send(adb::kOpen, 1, 0, QByteArray("shell:echo hi", 14));
    host.send(adb::kAuth, adb::kAuthSignature, 0, QByteArray(256, 's'));
    Message third;
    QVERIFY(host.read(third));
    QCOMPARE(third.command, adb::kAuth);
    QCOMPARE(third.arg0, adb::kAuthToken);
}

QTEST_GUILESS_MAIN(TestAdbDevice)
#include "test_adbdevice.moc"
