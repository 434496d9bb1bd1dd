// The readers behind the headset's status line: adb's tracking frames, the long listing's model,
// the status of a listing and its words, and the versions of adb's client and server.

#include "adbwire.h"
#include "adbwords.h"
#include "headsetstatus.h"
#include "outsidetext.h"

#include <QTest>

// Feeds fixed bytes and text to the functions that turn adb's output into device lists, models,
// versions and status words, and compares the results. Most checks are tables: Qt Test calls a
// slot ending in _data first, then the slot of the same name once for each row. The status rows
// take the longest path, from a listing through readDeviceLines and classifyDevices to
// headsetStatusText. No slot leaves state for another, so their order does not matter. The
// metatype declared here is what lets a row carry a Kind to QFETCH.
Q_DECLARE_METATYPE(HeadsetStatus::Kind)

namespace {

// Every status names its next step, this one too.
const QString noHeadset = "No headset connected: plug it in with its USB cable and switch it on";

} // namespace

// A table and its test are paired by name alone: rename one without the other and QFETCH finds no
// data.
class TestHeadsetStatus : public QObject
{
    Q_OBJECT

private slots:
    void devicesAreNamedSoThatOneCanBeUnplugged();
    void frames_data();
    void frames();
    void framesArriveInPieces();
    void status_data();
    void status();
    void model_data();
    void model();
    void clientVersions_data();
    void clientVersions();
    void versions();
};

// A frame is four hex digits giving the payload's length in bytes, then the payload. "0016" is 22:
// 14 for the address, 1 for the TAB, 6 for "device" and 1 for the line feed.
void TestHeadsetStatus::frames_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<int>("last"); // how the stream's end was judged
    QTest::addColumn<QByteArray>("left");

    // The results travel as int, which Qt Test can store in a column without a metatype for
    // TrackFrame.
    const int incomplete = int(TrackFrame::Incomplete);
    const int garbage = int(TrackFrame::Garbage);
    // An empty list is still a frame: one empty payload is taken, not none. The stream then ends
    // as Incomplete, since nothing is left to read a length from.
    QTest::newRow("empty list") << QByteArray("0000") << QList<QByteArray>{""} << incomplete
                                << QByteArray();
    QTest::newRow("one device") << QByteArray("0016127.0.0.1:5601\tdevice\n")
                                << QList<QByteArray>{"127.0.0.1:5601\tdevice\n"} << incomplete
                                << QByteArray();
    QTest::newRow("two frames at once, the second empty")
        << QByteArray("000aS1\tdevice\n0000") << QList<QByteArray>{"S1\tdevice\n", ""} << incomplete
        << QByteArray();
    QTest::newRow("hex length in upper case")
        << QByteArray("000A"
                      "S1\tdevice\n")
        << QList<QByteArray>{"S1\tdevice\n"} << incomplete << QByteArray();
    // 0x15 promises 21 bytes and only 7 are there, so the length must stay in the buffer with
    // them; otherwise the next read would take payload for a length.
    QTest::newRow("half a frame waits") << QByteArray("0015127.0.0") << QList<QByteArray>{}
                                        << incomplete << QByteArray("0015127.0.0");
    QTest::newRow("half a length waits")
        << QByteArray("00") << QList<QByteArray>{} << incomplete << QByteArray("00");
    // Garbage is not skipped: the bytes stay in the stream, so calling again without clearing it
    // gives the same result.
    QTest::newRow("a server notice instead of a length")
        << QByteArray("* daemon started successfully\n") << QList<QByteArray>{} << garbage
        << QByteArray("* daemon started successfully\n");
    // A lenient number conversion would read "-001" as minus one, so each of the four characters
    // has to be a hex digit itself.
    QTest::newRow("a sign is not a hex digit")
        << QByteArray("-001x") << QList<QByteArray>{} << garbage << QByteArray("-001x");
    // The same trap with leading white space: " 00a" would pass for 10 in a conversion that skips
    // blanks.
    QTest::newRow("blanks are not hex digits")
        << QByteArray(" 00a") << QList<QByteArray>{} << garbage << QByteArray(" 00a");
}

void TestHeadsetStatus::frames()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(int, last);
    QFETCH(QByteArray, left);

    QList<QByteArray> taken;
    QByteArray payload;
    TrackFrame result;
    // Each Taken cuts its frame off the front of the stream, which is why the loop ends. The first
    // other result is kept and judged below, together with the bytes left over.
    while ((result = takeTrackFrame(stream, payload)) == TrackFrame::Taken) {
        taken.append(payload);
    }
    QCOMPARE(taken, payloads);
    QCOMPARE(int(result), last);
    QCOMPARE(stream, left);
}

// A pipe hands the tracking over in whatever pieces it likes.
void TestHeadsetStatus::framesArriveInPieces()
{
    // The lengths are 10 and 16 bytes, the second being 2 + 1 + 12 + 1 for "S1", TAB,
    // "unauthorized" and line feed.
    const QByteArray whole = "000aS1\tdevice\n0010S1\tunauthorized\n";
    QByteArray buffer;
    QList<QByteArray> taken;
    // One byte at a time covers each possible break, also those inside a length. A call on a
    // partial frame must leave the buffer whole, or the frame could not be completed by later
    // bytes.
    for (const char c : whole) {
        buffer += c;
        QByteArray payload;
        while (takeTrackFrame(buffer, payload) == TrackFrame::Taken) {
            taken.append(payload);
        }
    }
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE(taken, (QList<QByteArray>{"S1\tdevice\n", "S1\tunauthorized\n"}));
    QVERIFY(buffer.isEmpty());
}

// Rows use both forms of adb's listing: the short one with a TAB before the state, and the long
// one with blanks and "model:" words. The model column is what the caller learnt separately; only
// one row supplies it.
void TestHeadsetStatus::status_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("model");
    QTest::addColumn<HeadsetStatus::Kind>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << ""
                             << "" << HeadsetStatus::NoHeadset << noHeadset;
    QTest::newRow("ready, with its model")
        << "1WMHH8\tdevice\n"
        << "Quest 2" << HeadsetStatus::Ready << isolated("Quest 2") + " ready";
    // With no model known the text falls back to a fixed name instead of leaving a gap before
    // "ready".
    QTest::newRow("ready, model unknown") << "1WMHH8\tdevice\n"
                                          << "" << HeadsetStatus::Ready << "Oculus Quest ready";
    QTest::newRow("ready, CRLF") << "1WMHH8\tdevice\r\n"
                                 << "" << HeadsetStatus::Ready << "Oculus Quest ready";
    QTest::newRow("waiting for the prompt's answer")
        << "1WMHH8\tunauthorized\n"
        << "" << HeadsetStatus::WaitingForAuthorisation
        << "Waiting for you to allow USB debugging inside the headset";
    QTest::newRow("trying the keys") << "1WMHH8\tauthorizing\n"
                                     << "" << HeadsetStatus::WaitingForAuthorisation
                                     << "Waiting for you to allow USB debugging inside the headset";
    const QString noUdev = "No permission to open the headset's USB device (udev rules)";
    // This state contains blanks, brackets and a link, and the next row words it differently. Both
    // must give NoPermission, so comparing with one fixed string would not do.
    QTest::newRow("no permissions, plugdev wording")
        << "1WMHH8\tno permissions (user in plugdev group; are your udev rules wrong?); see "
           "[http://developer.android.com/tools/device.html]\n"
        << "" << HeadsetStatus::NoPermission << noUdev;
    QTest::newRow("no permissions, short wording")
        << "???????????\tno permissions; see [http://developer.android.com/tools/device.html]\n"
        << "" << HeadsetStatus::NoPermission << noUdev;
    QTest::newRow("offline") << "1WMHH8\toffline\n"
                             << "" << HeadsetStatus::Offline
                             << "Headset offline: plug the cable in again or restart the headset";
    QTest::newRow("connecting counts as offline")
        << "1WMHH8\tconnecting\n"
        << "" << HeadsetStatus::Offline
        << "Headset offline: plug the cable in again or restart the headset";
    QTest::newRow("recovery is named")
        << "1WMHH8\trecovery\n"
        << "" << HeadsetStatus::OtherState
        << QStringLiteral("Headset in %1 mode").arg(isolated("recovery"));
    // The short listing names no models: each of them may be a headset.
    QTest::newRow("two devices, whatever their states")
        << "S1\tdevice\nS2\toffline\n"
        << "" << HeadsetStatus::Headsets << "2 devices connected";
    // One model known as a headset is enough for Headsets, although the count in the text includes
    // the phone.
    QTest::newRow("a headset beside a phone")
        << "R58M12 device product:oriole model:Pixel_6\n1WMHH8 device model:Quest_2\n"
        << "" << HeadsetStatus::Headsets << "2 devices connected";
    // An unauthorised device lists no model, so it cannot be ruled out as a headset and the result
    // is Headsets, not SeveralDevices.
    QTest::newRow("a phone beside one waiting for its prompt")
        << "R58M12 device product:oriole model:Pixel_6\n2G0YC5 unauthorized usb:1-1.3\n"
        << "" << HeadsetStatus::Headsets << "2 devices connected";
    // Both lines name a model and neither is a headset, so the user is told to unplug. Underscores
    // become blanks, and a state is added only where it is not plain "device". The arguments go
    // into one arg call, so a "%2" inside a device's own words would not be replaced.
    QTest::newRow("two that are not headsets")
        << "R58M12 device product:oriole model:Pixel_6\nB1 offline model:rk3399_box\n"
        << "" << HeadsetStatus::SeveralDevices
        << QStringLiteral(
               "More than one device connected (%1 %2, %3 %4 (%5)): unplug all but the headset")
               .arg(isolated("Pixel 6"), isolated("R58M12"), isolated("rk3399 box"), isolated("B1"),
                    isolated("offline"));
    // Taken for a device, the header would be serial "List" in state "of" and no longer give
    // NoHeadset.
    QTest::newRow("a line without a TAB is no device")
        << "List of devices attached\n"
        << "" << HeadsetStatus::NoHeadset << noHeadset;
}

void TestHeadsetStatus::status()
{
    QFETCH(QString, listing);
    QFETCH(QString, model);
    QFETCH(HeadsetStatus::Kind, kind);
    QFETCH(QString, text);

    // The steps are checked in order, kind before text, so the first failure tells whether the
    // classifying or the wording went wrong.
    const QList<DeviceLine> devices = readDeviceLines(listing);
    const HeadsetStatus status = classifyDevices(devices);
    QCOMPARE(status.kind, kind);
    // Several are carried in adb's order; one is told by its serial.
    QCOMPARE(status.devices, devices.size() > 1 ? devices : QList<DeviceLine>());
    QCOMPARE(headsetStatusText(status, model), text);
}

// An empty model stands for both "serial not listed" and "listed without a model".
void TestHeadsetStatus::model_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("model");

    const QString header = "List of devices attached\n";
    QTest::newRow("USB headset")
        << header + "1WMHH8           device usb:1-1 product:hollywood model:Quest_2 "
                    "device:hollywood transport_id:1\n\n"
        << "1WMHH8"
        << "Quest 2";
    QTest::newRow("the serial's own line among others")
        << header + "S1 device product:a model:Phone device:a transport_id:1\n"
                    "S2 device product:b model:Quest_Pro device:b transport_id:2\n"
        << "S2"
        << "Quest Pro";
    // "S10" begins with "S1", so the serial has to match as a whole word, not as a prefix.
    QTest::newRow("a serial that only starts the same")
        << header + "S10 device product:a model:Phone device:a transport_id:1\n"
        << "S1"
        << "";
    QTest::newRow("unauthorised lists no model") << header + "S1 unauthorized transport_id:3\n"
                                                 << "S1"
                                                 << "";
    // The serial has a colon of its own and a TAB after it, and the carriage return must not end
    // up in a model or word.
    QTest::newRow("TCP headset, CRLF")
        << header + "127.0.0.1:5601\tdevice product:vr model:Quest device:vr transport_id:7\r\n"
        << "127.0.0.1:5601"
        << "Quest";
    QTest::newRow("the word device: is not the model")
        << header + "S1 device device:hollywood transport_id:1\n"
        << "S1"
        << "";
}

void TestHeadsetStatus::model()
{
    QFETCH(QString, output);
    QFETCH(QString, serial);
    QFETCH(QString, model);
    QCOMPARE(modelFromLongListing(output, serial), model);
}

// The version is the third number of "1.0.41", here 41; -1 means that none could be read. The
// "29.0.6" on debian's second line must not be taken for it.
void TestHeadsetStatus::clientVersions_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("version");
    QTest::newRow("debian") << "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\n"
                               "Installed as /usr/lib/android-sdk/platform-tools/adb\n"
                            << 41;
    QTest::newRow("crlf, after other words")
        << "warning: something\r\nAndroid Debug Bridge version 1.0.39\r\n"
        << 39;
    QTest::newRow("a suffix after the number") << "Android Debug Bridge version 1.0.41-rc2" << 41;
    // A broken match does not end the search: "1.x" is passed over and the next phrase gives 40.
    QTest::newRow("first phrase broken, second whole")
        << "Android Debug Bridge version 1.x\nAndroid Debug Bridge version 1.0.40\n"
        << 40;
    QTest::newRow("two parts only") << "Android Debug Bridge version 1.0\n" << -1;
    QTest::newRow("no digits after a dot") << "Android Debug Bridge version 1..41\n" << -1;
    QTest::newRow("ends at the dot") << "Android Debug Bridge version 1.0." << -1;
    QTest::newRow("not adb") << "adb: usage: unknown command version\n" << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestHeadsetStatus::clientVersions()
{
    QFETCH(QString, output);
    QFETCH(int, version);
    QCOMPARE(adbClientVersion(output), version);
}

// A reply is OKAY, a length of four hex digits and the payload, which is itself a hex number:
// "0029" is 2 * 16 + 9 = 41.
void TestHeadsetStatus::versions()
{
    QCOMPARE(adbServerVersion("OKAY00040029"), 41);
    QCOMPARE(adbServerVersion("OKAY00040028"), 40);
    QCOMPARE(adbServerVersion("OKAY0004002"), -1);   // cut short
    QCOMPARE(adbServerVersion("FAIL0004oops"), -1);  // refused
    QCOMPARE(adbServerVersion("OKAY0000"), -1);      // no version
    QCOMPARE(adbServerVersion("OKAY00040029x"), -1); // more than it said

    // The same answer's form carries the device list.
    QByteArray payload;
    QCOMPARE(takeHostReply("OKAY000aS1\tdevice\n", payload), HostReply::Whole);
    QCOMPARE(payload, QByteArray("S1\tdevice\n"));
    // The payload still holds the last reply's line here, so an empty reply has to clear it.
    QCOMPARE(takeHostReply("OKAY0000", payload), HostReply::Whole);
    QCOMPARE(payload, QByteArray());
    QCOMPARE(takeHostReply("OKAY000aS1\tde", payload), HostReply::Incomplete);
    QCOMPARE(takeHostReply("OK", payload), HostReply::Incomplete);
    QCOMPARE(takeHostReply("FAIL0010unknown host service", payload), HostReply::Refused);
    // Two of the four length digits are not judged yet, even though neither is hex; with all four
    // present, the next reply is refused.
    QCOMPARE(takeHostReply("OKAYzz", payload), HostReply::Incomplete);
    QCOMPARE(takeHostReply("OKAYzzzz", payload), HostReply::Refused);
}

void TestHeadsetStatus::devicesAreNamedSoThatOneCanBeUnplugged()
{
    // The headset with the model the tracker learnt, the other by its serial and state.
    const QList<DeviceLine> devices{{"1WMHH8", "device", "Quest 2", ""},
                                    {"R58M12", "unauthorized", "", ""}};
    // The ready device shows model and serial without its state; the other has no model and shows
    // its state.
    QCOMPARE(devicesNamed(devices), QStringLiteral("%1 %2, %3 (%4)")
                                        .arg(isolated("Quest 2"), isolated("1WMHH8"),
                                             isolated("R58M12"), isolated("unauthorized")));
    // A model that would reverse the words after it stays inside its isolate.
    const QString named = devicesNamed({{"S1", "device", "\u202EQuest", ""}, devices[1]});
    // The direction override is removed from the text, not just enclosed.
    QVERIFY(!named.contains(QChar(0x202E)));
    QVERIFY(named.endsWith(QStringLiteral(" (%1)").arg(isolated("unauthorized"))));
}

// No application object is created, so a slot added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestHeadsetStatus)
#include "test_headsetstatus.moc"
