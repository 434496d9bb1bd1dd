// Which listed devices are headsets: the table read from adb's long listing.

#include "devicekind.h"
#include "devicelines.h"

#include <QTest>

// Lets a DeviceKind be kept in a QVariant, which the test table's column and QTEST rely on. The
// macro has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(DeviceKind)

class TestDeviceKind : public QObject
{
    Q_OBJECT

private slots:
    void kindOfListedDevice_data();
    void kindOfListedDevice();
    void listingSortedIntoKinds();
    void readyHeadsetsOfListing_data();
    void readyHeadsetsOfListing();
};

void TestDeviceKind::kindOfListedDevice_data()
{
    QTest::addColumn<QString>("line");
    // How many devices the whole listing has. It is given by hand, so the same line can be tried
    // as the only device and as one of several.
    QTest::addColumn<int>("listed");
    QTest::addColumn<DeviceKind>("kind");

    // The phone's line and the waiting one are each used twice: alone both count as the headset,
    // while among two the phone becomes Other and the waiting one Unknown.
    const QString phone = "R58M123 device usb:1-2 product:oriole model:Pixel_6 device:oriole";
    const QString waiting = "1WMHH8 unauthorized usb:1-1.2 transport_id:3";

    // One device listed is the headset, as it always was.
    QTest::newRow("alone: a phone") << phone << 1 << DeviceKind::Headset;
    QTest::newRow("alone: no model yet") << waiting << 1 << DeviceKind::Headset;
    QTest::newRow("alone: short listing") << "S1\tdevice" << 1 << DeviceKind::Headset;

    // From here on more than one device is listed, so the line itself has to show what it is.
    QTest::newRow("model Quest") << "S device product:vr_sim model:Quest" << 2
                                 << DeviceKind::Headset;
    QTest::newRow("model Quest 2")
        << "S device usb:1-1 product:hollywood model:Quest_2" << 2 << DeviceKind::Headset;
    QTest::newRow("model Quest 3") << "S device model:Quest_3" << 3 << DeviceKind::Headset;
    QTest::newRow("model Quest 3S") << "S device model:Quest_3S" << 3 << DeviceKind::Headset;
    QTest::newRow("model Quest Pro") << "S device model:Quest_Pro" << 8 << DeviceKind::Headset;
    QTest::newRow("model in other case") << "S device model:quest_3s" << 2 << DeviceKind::Headset;
    // A system that names its model otherwise is still told by its product.
    QTest::newRow("product monterey")
        << "S device product:monterey model:VR_Headset" << 2 << DeviceKind::Headset;
    QTest::newRow("product hollywood")
        << "S device product:hollywood model:X" << 2 << DeviceKind::Headset;
    QTest::newRow("product seacliff")
        << "S device product:seacliff model:X" << 2 << DeviceKind::Headset;
    QTest::newRow("product eureka")
        << "S device product:eureka model:X" << 2 << DeviceKind::Headset;
    QTest::newRow("product panther")
        << "S device product:panther model:X" << 2 << DeviceKind::Headset;
    // The device is in recovery and still a Headset: the kind does not say whether it is ready.
    // That is decided in readyHeadsetSerials.
    QTest::newRow("product without a model")
        << "S recovery product:hollywood" << 2 << DeviceKind::Headset;

    QTest::newRow("phone") << phone << 2 << DeviceKind::Other;
    QTest::newRow("board") << "S device product:rk3399 model:rk3399_box device:rk3399" << 2
                           << DeviceKind::Other;
    // The word Quest has to end there or go on with an underscore, as in Quest and Quest_2;
    // QuestBoard does neither.
    QTest::newRow("a model that begins like one")
        << "S device model:QuestBoard" << 2 << DeviceKind::Other;
    // The model has to begin with the word; finding Quest_2 further on is not enough.
    QTest::newRow("a model that ends like one")
        << "S device model:Not_Quest_2" << 2 << DeviceKind::Other;

    // No model and no product are given before the prompt is answered, so the device is Unknown
    // and not Other: it may still turn out to be a headset.
    QTest::newRow("unauthorized") << waiting << 2 << DeviceKind::Unknown;
    QTest::newRow("offline") << "127.0.0.1:5555 offline transport_id:4" << 2 << DeviceKind::Unknown;
    // This state is several words long, with brackets and a link in it. The line must still be
    // read as one device, or the test stops at its QVERIFY.
    QTest::newRow("no permissions")
        << "S1 no permissions (user alice is not in the plugdev group); see "
           "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:4"
        << 2 << DeviceKind::Unknown;
    // The short listing names no models: it cannot tell a headset from a phone.
    QTest::newRow("short listing") << "S1\tdevice" << 2 << DeviceKind::Unknown;
    // A product that is not a headset's does not settle it without a model. Compare the phone
    // above, which gives both and is Other.
    QTest::newRow("a product that is not one, no model")
        << "S device product:oriole" << 2 << DeviceKind::Unknown;
}

void TestDeviceKind::kindOfListedDevice()
{
    QFETCH(QString, line);
    QFETCH(int, listed);
    // Holds nothing when the line cannot be read as a device; the check that follows has to come
    // before it is dereferenced.
    const std::optional<DeviceLine> device = readDeviceLine(line);
    QVERIFY(device);
    QTEST(deviceKind(*device, listed), "kind");
}

// A whole listing as adb gives it, two headsets, a phone and one waiting for its prompt.
void TestDeviceKind::listingSortedIntoKinds()
{
    const QList<DeviceLine> devices = readDeviceLines(
        "List of devices attached\n"
        "1WMHH8           device usb:1-1.1 product:hollywood model:Quest_2 device:hollywood "
        "transport_id:1\n"
        "R58M123          device usb:1-1.2 product:oriole model:Pixel_6 device:oriole "
        "transport_id:2\n"
        "2G0YC5ZF         unauthorized usb:1-1.3 transport_id:3\n"
        "340YC10G         device usb:1-1.4 product:eureka model:Quest_3 device:eureka "
        "transport_id:4\n\n");
    // The heading and the blank line at the end are not devices, which leaves four.
    QCOMPARE(devices.size(), 4);
    QList<DeviceKind> kinds;
    for (const DeviceLine& device : devices) {
        // Each device is judged with the size of the whole listing, here 4, so the rule for a
        // device listed alone does not apply.
        kinds.append(deviceKind(device, devices.size()));
    }
    QCOMPARE(kinds, (QList<DeviceKind>{DeviceKind::Headset, DeviceKind::Other, DeviceKind::Unknown,
                                       DeviceKind::Headset}));
    // The USB path is read from its own column, with the "usb:" taken off.
    QCOMPARE(devices.at(3).usb, QString("1-1.4"));
}

void TestDeviceKind::readyHeadsetsOfListing_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QStringList>("serials");

    const QString quest2 = "1WMHH8 device usb:1-1.1 product:hollywood model:Quest_2\n";
    const QString quest3 = "340YC1 device usb:1-1.4 product:eureka model:Quest_3\n";
    const QString phone = "R58M12 device usb:1-1.2 product:oriole model:Pixel_6\n";
    const QString waiting = "2G0YC5 unauthorized usb:1-1.3 transport_id:3\n";

    QTest::newRow("none") << QString() << QStringList();
    // The rule for one listed device holds here too: the phone counts as the headset, and being
    // ready it is returned.
    QTest::newRow("alone: a phone is the headset") << phone << QStringList{"R58M12"};
    QTest::newRow("alone: short listing") << "S1\tdevice\n" << QStringList{"S1"};
    // Being the only device makes it the headset but not a ready one, so the list stays empty.
    QTest::newRow("alone: not ready") << waiting << QStringList();
    QTest::newRow("alone: offline") << "S1\toffline\n" << QStringList();
    // The newer model comes first in the listing and in the result: the serials keep the listing's
    // order and are not sorted.
    QTest::newRow("two headsets, adb's order")
        << quest3 + quest2 << QStringList{"340YC1", "1WMHH8"};
    QTest::newRow("a phone among them is left out")
        << quest2 + phone + quest3 << QStringList{"1WMHH8", "340YC1"};
    // The waiting device still counts towards the size of the listing, so the other one has to
    // prove itself by its model, and does.
    QTest::newRow("one waiting for its prompt is left out")
        << waiting + quest2 << QStringList{"1WMHH8"};
    // Its model makes it a headset, but its state keeps it out: both conditions have to hold.
    QTest::newRow("a headset offline is left out")
        << quest2 + "340YC1 offline product:eureka model:Quest_3\n"
        << QStringList{"1WMHH8"};
    // Without models nothing tells a headset from a phone.
    QTest::newRow("several on the short listing") << "S1\tdevice\nS2\tdevice\n" << QStringList();
    QTest::newRow("only phones") << phone + "R58M13 device model:Pixel_7\n" << QStringList();
}

void TestDeviceKind::readyHeadsetsOfListing()
{
    QFETCH(QString, listing);
    QTEST(readyHeadsetSerials(readDeviceLines(listing)), "serials");
}

QTEST_GUILESS_MAIN(TestDeviceKind)
#include "test_devicekind.moc"
