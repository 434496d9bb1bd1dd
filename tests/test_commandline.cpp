// The command line's pure parts: the arguments, the status lines and the JSON objects.
#include "commandline.h"
#include "commandoutput.h"
#include "commandwords.h"
#include "exitstatus.h"
#include "headsetchoice.h"
#include "headsetfacts.h"
#include "jsonlines.h"

#include <QJsonDocument>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

// Runs the command line's argument parsing, headset choice, output texts, JSON lines and exit
// statuses against expected values, most of them as tables. A function ending in _data fills a
// table, and the slot of the same name without that ending then runs once for each row, fetching
// its columns by name. Most of the tested functions are called with plain values and their results
// compared; only the last test writes through a real file descriptor, a pipe that it reads back.
// The choice of headsets builds on the parser, since its rows start from arguments that are parsed
// first. The metatype declarations let enums, structs and lists of structs be stored as table
// columns.
Q_DECLARE_METATYPE(CommandLine::Command)
Q_DECLARE_METATYPE(InstalledVersion)
Q_DECLARE_METATYPE(HeadsetChoice::Way)
Q_DECLARE_METATYPE(QList<DeviceLine>)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots and pairs each with its table by name
    // alone. If one is renamed without the other, the test runs without its rows and its QFETCH
    // finds no data.
    void parse_data();
    void parse();
    void chooseHeadsets_data();
    void chooseHeadsets();
    void listingSettled_data();
    void listingSettled();
    void statusLines_data();
    void statusLines();
    void deviceObjects_data();
    void deviceObjects();
    // This slot and the next have no table: their comparisons run in one sequence, and the first
    // that fails ends the function, so the later ones are not reached.
    void runObjects();
    void severalObjects();
    void severalPrompts_data();
    void severalPrompts();
    void exitStatuses_data();
    void exitStatuses();
    void severalExitStatuses_data();
    void severalExitStatuses();
    void progressTexts_data();
    void progressTexts();
    void severalProgressTexts_data();
    void severalProgressTexts();
    void outputWithoutInvisibleMarks_data();
    void outputWithoutInvisibleMarks();
};

void TestCommandLine::parse_data()
{
    using C = CommandLine::Command;
    // Values streamed into a row fill the columns in this order, and their types must match the
    // column types exactly. A plain string literal is stored as a QString, so the error texts can
    // be written without a conversion.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<C>("command");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("json");
    // An empty text here also means that the row's serials, all, yes and json are compared. On a
    // row with an error they are filler, so the true under json in "no command" or under yes in
    // "--yes=" is not checked.
    QTest::addColumn<QString>("error"); // empty: usable

    const QString none;
    const QStringList noSerial;
    QTest::newRow("status") << QStringList{"status"} << C::Status << noSerial << false << false
                            << false << none;
    QTest::newRow("install") << QStringList{"install"} << C::Install << noSerial << false << false
                             << false << none;
    QTest::newRow("uninstall") << QStringList{"uninstall"} << C::Uninstall << noSerial << false
                               << false << false << none;
    // The option takes the next argument as its value wherever it stands, so 1WMHH8 becomes the
    // serial and install is still found as the command.
    QTest::newRow("--serial before the command")
        << QStringList{"--serial", "1WMHH8", "install"} << C::Install << QStringList{"1WMHH8"}
        << false << false << false << none;
    // A serial may hold dots and a colon, as that of a device reached over the network does; it
    // has to come through unchanged.
    QTest::newRow("-s after the command")
        << QStringList{"uninstall", "-s", "127.0.0.1:5555"} << C::Uninstall
        << QStringList{"127.0.0.1:5555"} << false << false << false << none;
    QTest::newRow("--serial=") << QStringList{"install", "--serial=R58M"} << C::Install
                               << QStringList{"R58M"} << false << false << false << none;
    // A serial given twice counts once, whichever spelling of the option brought it. Otherwise the
    // later steps would take one headset for two and work on it twice.
    QTest::newRow("the same serial twice")
        << QStringList{"install", "-s", "A", "--serial=A"} << C::Install << QStringList{"A"}
        << false << false << false << none;
    QTest::newRow("several serials, in the order given")
        << QStringList{"install", "-s", "B", "--serial", "A", "--serial=C"} << C::Install
        << QStringList{"B", "A", "C"} << false << false << false << none;
    // The first mention fixes the place: A, B, A gives A, B. The order matters because the choice
    // of headsets hands the serials on as the parser lists them.
    QTest::newRow("several serials, one of them twice")
        << QStringList{"uninstall", "-s", "A", "-s", "B", "-s", "A"} << C::Uninstall
        << QStringList{"A", "B"} << false << false << false << none;
    QTest::newRow("--all") << QStringList{"--all", "install"} << C::Install << noSerial << true
                           << false << false << none;
    // Repeating the flag is harmless, unlike repeating a command, which is an error further down.
    QTest::newRow("--all twice") << QStringList{"uninstall", "--all", "--yes", "--all"}
                                 << C::Uninstall << noSerial << true << true << false << none;
    QTest::newRow("status --all") << QStringList{"status", "--all"} << C::Status << noSerial << true
                                  << false << false << none;
    QTest::newRow("every option") << QStringList{"--json", "uninstall", "--yes", "-s", "A"}
                                  << C::Uninstall << QStringList{"A"} << false << true << true
                                  << none;
    QTest::newRow("status --json") << QStringList{"status", "--json"} << C::Status << noSerial
                                   << false << false << true << none;
    QTest::newRow("status --serial") << QStringList{"status", "-s", "A"} << C::Status
                                     << QStringList{"A"} << false << false << false << none;
    QTest::newRow("status with two serials")
        << QStringList{"status", "-s", "A", "-s", "B"} << C::Status << QStringList{"A", "B"}
        << false << false << false << none;
    QTest::newRow("--help") << QStringList{"--help"} << C::Help << noSerial << false << false
                            << false << none;
    // Help replaces the command that was given, so the caller sees Help and not Install, and
    // nothing is installed.
    QTest::newRow("-h with a command")
        << QStringList{"install", "-h"} << C::Help << noSerial << false << false << false << none;
    // Here --version comes first and Help still wins, so the result does not depend on the order
    // of the two.
    QTest::newRow("--help wins over --version") << QStringList{"--version", "--help"} << C::Help
                                                << noSerial << false << false << false << none;
    QTest::newRow("--version") << QStringList{"--version"} << C::Version << noSerial << false
                               << false << false << none;

    QTest::newRow("no command") << QStringList{"--json"} << C::None << noSerial << false << false
                                << true
                                << "no command given; the commands are status, install and "
                                   "uninstall";
    // When the command is wrong the result holds None and not a best guess, so a caller that looks
    // at the command alone cannot start work from an unusable line.
    QTest::newRow("unknown command")
        << QStringList{"remove"} << C::None << noSerial << false << false << false
        << "unknown command 'remove'; the commands are status, install and uninstall";
    QTest::newRow("command in capitals")
        << QStringList{"Install"} << C::None << noSerial << false << false << false
        << "unknown command 'Install'; the commands are status, install and uninstall";
    // An empty argument, such as an unset shell variable in quotes leaves behind, is reported as
    // an unknown command and not skipped.
    QTest::newRow("empty argument")
        << QStringList{""} << C::None << noSerial << false << false << false
        << "unknown command ''; the commands are status, install and uninstall";
    QTest::newRow("unknown option") << QStringList{"install", "--force"} << C::None << noSerial
                                    << false << false << false << "unknown option '--force'";
    // There is no short form for --yes. The flag answers the question before a removal, so a near
    // miss must stop the line instead of being read as consent.
    QTest::newRow("-y is not --yes") << QStringList{"uninstall", "-y"} << C::None << noSerial
                                     << false << false << false << "unknown option '-y'";
    // A flag takes no value: --yes=no is an unknown option as a whole. Cutting it at the equals
    // sign would turn a "no" into a yes.
    QTest::newRow("--yes=") << QStringList{"uninstall", "--yes=no"} << C::None << noSerial << false
                            << true << false << "unknown option '--yes=no'";
    QTest::newRow("--all=") << QStringList{"install", "--all=yes"} << C::None << noSerial << false
                            << false << false << "unknown option '--all=yes'";
    QTest::newRow("-a is not --all") << QStringList{"install", "-a"} << C::None << noSerial << false
                                     << false << false << "unknown option '-a'";
    // An error wins over --help on either side of it. The next row shows that parsing goes on past
    // --help to the end of the line: bogus comes after it and is still reported.
    QTest::newRow("an error before --help")
        << QStringList{"--bogus", "--help"} << C::None << noSerial << false << false << false
        << "unknown option '--bogus'";
    QTest::newRow("an error after --help")
        << QStringList{"--help", "bogus"} << C::None << noSerial << false << false << false
        << "unknown command 'bogus'; the commands are status, install and uninstall";
    QTest::newRow("two commands") << QStringList{"install", "uninstall"} << C::None << noSerial
                                  << false << false << false
                                  << "one command at a time: 'install' and 'uninstall' were given";
    // Even the same command twice is refused. The check counts the commands and does not compare
    // them.
    QTest::newRow("one command twice")
        << QStringList{"status", "status"} << C::None << noSerial << false << false << false
        << "one command at a time: 'status' and 'status' were given";
    QTest::newRow("--serial at the end")
        << QStringList{"install", "--serial"} << C::None << noSerial << false << false << false
        << "the option --serial needs the headset's serial";
    // What begins with a dash is not taken as the serial here. Without that rule --json would be
    // swallowed as a headset's name and the JSON output silently lost. The message names the
    // option as it was typed, -s and not --serial.
    QTest::newRow("-s before an option")
        << QStringList{"install", "-s", "--json"} << C::None << noSerial << false << false << false
        << "the option -s needs the headset's serial";
    QTest::newRow("-s before --all")
        << QStringList{"install", "-s", "--all"} << C::None << noSerial << false << false << false
        << "the option -s needs the headset's serial";
    // The form with the equals sign can carry an empty value. It gets the same message as a
    // missing one, with the option named without the sign.
    QTest::newRow("--serial= empty")
        << QStringList{"install", "--serial="} << C::None << noSerial << false << false << false
        << "the option --serial needs the headset's serial";
    // A good serial before it does not excuse the empty one: the whole line is unusable, so work
    // never starts on A alone.
    QTest::newRow("a second --serial empty")
        << QStringList{"install", "-s", "A", "--serial="} << C::None << noSerial << false << false
        << false << "the option --serial needs the headset's serial";
    // The two options contradict each other. The rows below give them in both orders, and once
    // with --help, to show that neither the order nor the help request hides the conflict.
    const QString allAndSerial =
        QStringLiteral("--all is every ready headset: give it or --serial, not both");
    QTest::newRow("--all, then --serial") << QStringList{"install", "--all", "-s", "A"} << C::None
                                          << noSerial << false << false << false << allAndSerial;
    QTest::newRow("--serial, then --all")
        << QStringList{"uninstall", "--serial=A", "--serial=B", "--all"} << C::None << noSerial
        << false << false << false << allAndSerial;
    QTest::newRow("--all and --serial with --help")
        << QStringList{"install", "--all", "-s", "A", "--help"} << C::None << noSerial << false
        << false << false << allAndSerial;
    // A single dash has no option name after it, so it is read as a word and ends up as an unknown
    // command, not as an unknown option.
    QTest::newRow("a lone dash") << QStringList{"-"} << C::None << noSerial << false << false
                                 << false
                                 << "unknown command '-'; the commands are status, install and "
                                    "uninstall";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Command, command);
    QFETCH(QStringList, serials);
    QFETCH(bool, all);
    QFETCH(bool, yes);
    QFETCH(bool, json);
    QFETCH(QString, error);

    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(line.error, error);
    // Ties the two ways of asking together: a line is usable exactly when it has no error text, so
    // callers may rely on either.
    QCOMPARE(line.isUsable(), error.isEmpty());
    QCOMPARE(line.command, command);
    // After an error the remaining fields are not part of the contract, so they are left
    // uncompared. A caller should read them only from a usable line.
    if (line.isUsable()) {
        QCOMPARE(line.serials, serials);
        QCOMPARE(line.all, all);
        QCOMPARE(line.yes, yes);
        QCOMPARE(line.json, json);
    }
}

namespace {

// Builds one line of a device listing. The fourth field stays empty in every row, and the product
// can be left out, so a row names just the fields that the choice depends on.
DeviceLine device(const QString& serial, const QString& state, const QString& model,
                  const QString& product = {})
{
    return DeviceLine{serial, state, model, QString(), product};
}

} // namespace

void TestCommandLine::chooseHeadsets_data()
{
    using W = HeadsetChoice::Way;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<DeviceLine>>("devices");
    QTest::addColumn<W>("way");
    QTest::addColumn<QStringList>("serials");
    // Compared only on rows whose way is Refused; the 0 on the other rows is filler.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("errorLines");

    const QStringList nothing;
    // The sample devices cover the cases that the choice tells apart: ready headsets, one known by
    // its product alone, a ready device with neither model nor product, a ready phone, and two
    // devices that are not ready.
    const DeviceLine q2 = device("1WMHH8A", "device", "Quest 2");
    const DeviceLine q3 = device("2G0YC8A", "device", "Quest 3");
    const DeviceLine byProduct = device("340Y7C", "device", "", "eureka");
    const DeviceLine unread = device("5A7C", "device", "");
    const DeviceLine phone = device("R58M", "device", "Pixel 7");
    const DeviceLine asking = device("9X1F", "unauthorized", "");
    const DeviceLine gone = device("7C2E", "offline", "Quest Pro");
    // The number in this text is fixed at 2, so it fits rows with exactly two ready headsets. It
    // counts the ready headsets and not the devices: the row with five devices listed expects it
    // as well.
    const QString several = "P: 2 headsets are ready; name the ones to work on with --serial "
                            "(once for each), or give --all for every ready one:";
    const QString hint = "Try 'P --help'.";

    // One device: the flow finds it and tells what it lacks, as it always has.
    QTest::newRow("one ready device")
        << QStringList{"install"} << QList<DeviceLine>{q2} << W::One << nothing << 0 << nothing;
    // With a single device --all changes nothing: the way is One with no serial, and the phone is
    // left for the flow to judge. Compare the row with two phones below, which is refused here
    // already.
    QTest::newRow("one device of another model, --all")
        << QStringList{"install", "--all"} << QList<DeviceLine>{phone} << W::One << nothing << 0
        << nothing;
    QTest::newRow("one device not ready, --all")
        << QStringList{"install", "--all"} << QList<DeviceLine>{asking} << W::One << nothing << 0
        << nothing;
    QTest::newRow("no device, --all") << QStringList{"uninstall", "--all"} << QList<DeviceLine>{}
                                      << W::One << nothing << 0 << nothing;

    // Nothing is chosen for the person when two headsets are ready. The refusal has status 2 and
    // lists serial, state and model with tabs between them, so a serial can be copied straight
    // into the next command.
    QTest::newRow("two ready headsets, neither option")
        << QStringList{"install"} << QList<DeviceLine>{q2, q3} << W::Refused << nothing << 2
        << QStringList{several, "1WMHH8A\tdevice\tQuest 2", "2G0YC8A\tdevice\tQuest 3", hint};
    // The listing tells what to do about the others too; a phone is no headset's business.
    QTest::newRow("two ready among others, neither option")
        << QStringList{"uninstall", "--yes"} << QList<DeviceLine>{asking, q2, phone, gone, q3}
        << W::Refused << nothing << 2
        << QStringList{several,
                       "9X1F\tunauthorized\tunknown model",
                       "1WMHH8A\tdevice\tQuest 2",
                       "7C2E\toffline\tQuest Pro",
                       "2G0YC8A\tdevice\tQuest 3",
                       hint};
    QTest::newRow("two ready headsets, --all")
        << QStringList{"install", "--all"} << QList<DeviceLine>{q2, q3} << W::Several
        << QStringList{"1WMHH8A", "2G0YC8A"} << 0 << nothing;
    // Of six devices three remain: 2G0YC8A, 340Y7C and 1WMHH8A, in listing order and not sorted.
    // 340Y7C has an empty model and is still recognised, by its product.
    QTest::newRow("--all in the listing's order, a phone and the unready left out")
        << QStringList{"uninstall", "--all"}
        << QList<DeviceLine>{q3, phone, asking, byProduct, gone, q2} << W::Several
        << QStringList{"2G0YC8A", "340Y7C", "1WMHH8A"} << 0 << nothing;
    // The device 5A7C is ready but could be a phone, as it has neither model nor product. It is
    // passed over silently, with no error line, and so a listing should be settled before the
    // choice is made; listingSettled tells when it is.
    QTest::newRow("a ready device whose model was not read is not taken")
        << QStringList{"install", "--all"} << QList<DeviceLine>{unread, q2, q3} << W::Several
        << QStringList{"1WMHH8A", "2G0YC8A"} << 0 << nothing;

    // The one ready headset is the one, beside whatever else is listed.
    QTest::newRow("a headset and a phone, neither option")
        << QStringList{"install"} << QList<DeviceLine>{phone, q2} << W::One
        << QStringList{"1WMHH8A"} << 0 << nothing;
    // One headset left after the filtering gives the way One, not Several, even with --all. Its
    // serial is passed on this time, because the flow could not tell which of the four listed
    // devices is meant.
    QTest::newRow("one ready headset among several, --all")
        << QStringList{"install", "--all"} << QList<DeviceLine>{asking, phone, q3, gone} << W::One
        << QStringList{"2G0YC8A"} << 0 << nothing;
    // Without --all the flow says why none is ready, in the window's words.
    QTest::newRow("several devices, none ready, neither option")
        << QStringList{"install"} << QList<DeviceLine>{asking, gone} << W::One << nothing << 0
        << nothing;
    // With --all and nothing ready the status is 3, not 2: the arguments were clear but there was
    // nothing to work on. The phone is left out of the lines, and no hint about --help follows.
    QTest::newRow("several devices, none ready, --all")
        << QStringList{"install", "--all"} << QList<DeviceLine>{asking, phone, gone} << W::Refused
        << nothing << 3
        << QStringList{"P: no headset is ready:", "9X1F\tunauthorized\tunknown model",
                       "7C2E\toffline\tQuest Pro"};
    // No headset is listed at all, so there is nothing to show line by line and a single sentence
    // gives the count. The status is 3 as in the row above.
    QTest::newRow("only phones, --all")
        << QStringList{"install", "--all"} << QList<DeviceLine>{phone, device("R2", "device", "SM")}
        << W::Refused << nothing << 3
        << QStringList{"P: adb lists 2 devices and none of them is a headset"};

    // Serials given are the person's choice, listed or not: the flow tells of each.
    QTest::newRow("one serial") << QStringList{"install", "-s", "2G0YC8A"}
                                << QList<DeviceLine>{q2, q3} << W::One << QStringList{"2G0YC8A"}
                                << 0 << nothing;
    // NOPE is not in the listing and is still passed on. The choice does not check given serials,
    // so a mistyped one costs only its own headset and not the whole run.
    QTest::newRow("two serials, one not listed")
        << QStringList{"install", "-s", "2G0YC8A", "-s", "NOPE"} << QList<DeviceLine>{q2, q3}
        << W::Several << QStringList{"2G0YC8A", "NOPE"} << 0 << nothing;
    // The listing is empty and the way is still Several, so with serials given the choice can be
    // made without waiting for adb.
    QTest::newRow("two serials before any listing")
        << QStringList{"uninstall", "-s", "A", "-s", "B"} << QList<DeviceLine>{} << W::Several
        << QStringList{"A", "B"} << 0 << nothing;
}

void TestCommandLine::chooseHeadsets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<DeviceLine>, devices);
    QFETCH(HeadsetChoice::Way, way);
    QFETCH(QStringList, serials);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, errorLines);

    const CommandLine line = parseCommandLine(arguments);
    // The arguments are only a means here: a row with a typing error has to stop at this point and
    // not be compared as a choice made from an unusable line.
    QVERIFY(line.isUsable());
    // The leading colons are needed. Inside the class the plain name finds the test slot, which
    // hides the function under test. "P" stands for the program's name, which begins the error
    // lines and appears in the hint.
    const HeadsetChoice choice = ::chooseHeadsets(QStringLiteral("P"), line, devices);
    QCOMPARE(choice.way, way);
    QCOMPARE(choice.serials, serials);
    QCOMPARE(choice.errorLines, errorLines);
    // The exit status has a meaning only for a refusal; in the other ways it comes from the work
    // itself, later.
    if (way == HeadsetChoice::Way::Refused) {
        QCOMPARE(choice.exitStatus, exitStatus);
    }
}

void TestCommandLine::listingSettled_data()
{
    QTest::addColumn<QList<DeviceLine>>("devices");
    QTest::addColumn<bool>("settled");

    QTest::newRow("nothing listed") << QList<DeviceLine>{} << true;
    // A lone device is settled even with its model unread, because the choice takes a single
    // device whatever its model is.
    QTest::newRow("one device, model not read")
        << QList<DeviceLine>{device("A", "device", "")} << true;
    QTest::newRow("two, every model read")
        << QList<DeviceLine>{device("A", "device", "Quest 2"), device("B", "device", "Pixel 7")}
        << true;
    // The one case here that has to wait: B is ready but could be a headset or a phone. Choosing
    // now would leave it out of --all, or count one ready headset where there are two.
    QTest::newRow("two, a ready one's model not read")
        << QList<DeviceLine>{device("A", "device", "Quest 2"), device("B", "device", "")} << false;
    // The product alone is enough to tell whether a device is a headset, so an empty model does
    // not hold the listing back.
    QTest::newRow("two, a product read in place of the model")
        << QList<DeviceLine>{device("A", "device", "Quest 2"), device("B", "device", "", "eureka")}
        << true;
    // Not ready, adb has no model to give: nothing to wait for.
    QTest::newRow("two, the one without a model not ready")
        << QList<DeviceLine>{device("A", "unauthorized", ""), device("B", "device", "Quest 3")}
        << true;
}

void TestCommandLine::listingSettled()
{
    QFETCH(QList<DeviceLine>, devices);
    QTEST(::listingSettled(devices), "settled");
}

namespace {

// Builds what was learned of the viewer on a headset. The code and the name can be left out
// separately, which gives the rows that know a code without a name, or neither.
InstalledVersion version(InstalledVersion::State state, std::optional<qint64> code = {},
                         const QString& name = {})
{
    InstalledVersion viewer;
    viewer.state = state;
    viewer.versionCode = code;
    viewer.versionName = name;
    return viewer;
}

// Builds the battery and storage figures. A negative freeBytes leaves the field as the default
// constructor made it, which is how a row says that the space was not read; a real 0 would be set.
HeadsetGauges figures(int percent, BatteryReading::Power power, qint64 freeBytes)
{
    HeadsetGauges gauges;
    gauges.battery.percent = percent;
    gauges.battery.power = power;
    if (freeBytes >= 0) {
        gauges.freeBytes = freeBytes;
    }
    return gauges;
}

} // namespace

void TestCommandLine::statusLines_data()
{
    using S = InstalledVersion::State;
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("viewerKnown");
    QTest::addColumn<InstalledVersion>("viewer");
    QTest::addColumn<HeadsetGauges>("gauges");
    QTest::addColumn<QString>("line");
    // Two fields are written even when nothing is known of them. The line keeps the same number of
    // tab-separated fields that way, and a script can cut it by position.
    const QString unknownFigures = "\tbattery unknown\tfree space unknown";

    QTest::newRow("installed") << "Quest 2"
                               << "device" << true << version(S::Installed, 42, "1.4.2")
                               << HeadsetGauges()
                               << "Quest 2\tS1\tdevice\tviewer 1.4.2 (version code 42)" +
                                      unknownFigures;
    QTest::newRow("installed, code only")
        << "Quest"
        << "device" << true << version(S::Installed, 7) << HeadsetGauges()
        << "Quest\tS1\tdevice\tviewer version code 7" + unknownFigures;
    QTest::newRow("installed, nothing readable")
        << "Quest 2"
        << "device" << true << version(S::Installed) << HeadsetGauges()
        << "Quest 2\tS1\tdevice\tviewer installed, version unknown" + unknownFigures;
    QTest::newRow("not installed")
        << "Quest 2"
        << "device" << true << version(S::NotInstalled) << HeadsetGauges()
        << "Quest 2\tS1\tdevice\tviewer not installed" + unknownFigures;
    QTest::newRow("query failed") << "Quest 2"
                                  << "device" << true << version(S::Unknown) << HeadsetGauges()
                                  << "Quest 2\tS1\tdevice\tviewer version unknown" + unknownFigures;
    // The viewer passed in is installed with version 1.4.2, but viewerKnown is false, so the line
    // must not show it. An empty model becomes the words "unknown model".
    QTest::newRow("not ready, not asked")
        << ""
        << "unauthorized" << false << version(S::Installed, 42, "1.4.2") << HeadsetGauges()
        << "unknown model\tS1\tunauthorized\tviewer version unknown" + unknownFigures;
    // 41 shifted left by 30 bits is 41 times 1024 times 1024 times 1024 bytes, so the text is
    // exactly 41.0 GiB. The cast comes before the shift because the result does not fit into 32
    // bits.
    QTest::newRow("battery and space")
        << "Quest 2"
        << "device" << true << version(S::NotInstalled)
        << figures(78, BatteryReading::Power::Charging, qint64(41) << 30)
        << "Quest 2\tS1\tdevice\tviewer not installed\t78 % charging\t41.0 GiB free";
    QTest::newRow("full, the space not read")
        << "Quest 2"
        << "device" << true << version(S::NotInstalled)
        << figures(100, BatteryReading::Power::Full, -1)
        << "Quest 2\tS1\tdevice\tviewer not installed\t100 % full\tfree space unknown";
    // Figures of a device that is not ready are old: not shown.
    QTest::newRow("not ready, figures from before")
        << ""
        << "offline" << false << version(S::Unknown)
        << figures(78, BatteryReading::Power::OnBattery, qint64(41) << 30)
        << "unknown model\tS1\toffline\tviewer version unknown" + unknownFigures;
}

void TestCommandLine::statusLines()
{
    QFETCH(QString, model);
    QFETCH(QString, state);
    QFETCH(bool, viewerKnown);
    QFETCH(InstalledVersion, viewer);
    QFETCH(HeadsetGauges, gauges);
    QFETCH(QString, line);

    QCOMPARE(statusLine(model, QStringLiteral("S1"), state, viewerKnown, viewer, gauges), line);
}

void TestCommandLine::deviceObjects_data()
{
    using S = InstalledVersion::State;
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("viewerKnown");
    QTest::addColumn<InstalledVersion>("viewer");
    QTest::addColumn<HeadsetGauges>("gauges");
    QTest::addColumn<QByteArray>("json");
    // QJsonObject writes its keys in alphabetical order, so whole lines can be compared as bytes.
    // These three keys sort before "model", which is why the shared beginning can hold the opening
    // brace and be put in front of the rest.
    const QByteArray unknownFigures = R"({"batteryPercent":null,"charging":null,"freeBytes":null,)";

    QTest::newRow("installed")
        << "Quest 2"
        << "device" << true << version(S::Installed, 42, "1.4.2") << HeadsetGauges()
        << unknownFigures +
               QByteArray(
                   R"("model":"Quest 2","serial":"S1","state":"device","viewerInstalled":true,)"
                   R"("viewerVersionCode":42,"viewerVersionName":"1.4.2"})");
    // 0x100000002 is 4294967298, which is 2 more than 32 bits can count. Cut to 32 bits the code
    // would read as 2, and written as a rounded floating-point number it would lose digits. The
    // missing name becomes null and not an empty string.
    QTest::newRow("a code past 32 bits")
        << "Quest 2"
        << "device" << true << version(S::Installed, 0x100000002LL) << HeadsetGauges()
        << unknownFigures +
               QByteArray(
                   R"("model":"Quest 2","serial":"S1","state":"device","viewerInstalled":true,)"
                   R"("viewerVersionCode":4294967298,"viewerVersionName":null})");
    QTest::newRow("not installed")
        << "Quest 2"
        << "device" << true << version(S::NotInstalled) << HeadsetGauges()
        << unknownFigures +
               QByteArray(
                   R"("model":"Quest 2","serial":"S1","state":"device","viewerInstalled":false,)"
                   R"("viewerVersionCode":null,"viewerVersionName":null})");
    // What is not known is null, not false: viewerInstalled false would claim that the viewer is
    // absent. The installed version passed in is ignored, as viewerKnown is false.
    QTest::newRow("nothing known")
        << ""
        << "offline" << false << version(S::Installed, 42, "1.4.2") << HeadsetGauges()
        << unknownFigures +
               QByteArray(R"("model":null,"serial":"S1","state":"offline","viewerInstalled":null,)"
                          R"("viewerVersionCode":null,"viewerVersionName":null})");
    // 43252652 KiB times 1024 is 44290715648 bytes. JSON gets the exact count, where the status
    // line rounds to a tenth of a GiB.
    QTest::newRow("battery and space")
        << "Quest 2"
        << "device" << true << version(S::NotInstalled)
        << figures(78, BatteryReading::Power::Charging, qint64(43252652) * 1024)
        << QByteArray(R"({"batteryPercent":78,"charging":true,"freeBytes":44290715648,)"
                      R"("model":"Quest 2","serial":"S1","state":"device","viewerInstalled":false,)"
                      R"("viewerVersionCode":null,"viewerVersionName":null})");
    // Full is not charging; what was not read stays null.
    QTest::newRow("full, the space not read")
        << "Quest 2"
        << "device" << true << version(S::NotInstalled)
        << figures(100, BatteryReading::Power::Full, -1)
        << QByteArray(R"({"batteryPercent":100,"charging":false,"freeBytes":null,)"
                      R"("model":"Quest 2","serial":"S1","state":"device","viewerInstalled":false,)"
                      R"("viewerVersionCode":null,"viewerVersionName":null})");
}

void TestCommandLine::deviceObjects()
{
    QFETCH(QString, model);
    QFETCH(QString, state);
    QFETCH(bool, viewerKnown);
    QFETCH(InstalledVersion, viewer);
    QFETCH(HeadsetGauges, gauges);
    QFETCH(QByteArray, json);

    // The newline is added here once for all rows: jsonLine ends each object with it, so a reader
    // can split the stream into lines.
    QCOMPARE(
        jsonLine(deviceObject(QStringLiteral("S1"), model, state, viewerKnown, viewer, gauges)),
        json + '\n');
}

void TestCommandLine::runObjects()
{
    // A log line's text reaches a reader whole, whatever adb put in it.
    const QString awkward = QStringLiteral("adb: \"quoted\"\nnext line\t\u00e9\x01");
    // The text holds quotes, a newline, a tab, a letter outside ASCII and a control character.
    // Exactly one newline byte in the result shows that the one in the text was escaped; a raw one
    // would break the object over two lines.
    const QByteArray logged = jsonLine(logObject(LogLevel::Error, awkward));
    QVERIFY(logged.endsWith("}\n"));
    QCOMPARE(logged.count('\n'), 1);
    const QJsonObject back = QJsonDocument::fromJson(logged).object();
    QCOMPARE(back.value("type").toString(), QStringLiteral("log"));
    QCOMPARE(back.value("level").toString(), QStringLiteral("error"));
    // Parsing the line gives back the same text, so the escaping loses nothing, whichever escapes
    // the writer picked.
    QCOMPARE(back.value("text").toString(), awkward);
    QCOMPARE(QJsonDocument::fromJson(jsonLine(logObject(LogLevel::Info, "x")))
                 .object()
                 .value("level")
                 .toString(),
             QStringLiteral("info"));

    // 3 times 1024 times 1024 is 3145728. The total of 5000000000 is beyond 32 bits and has to
    // appear as a whole number, without an exponent.
    QCOMPARE(jsonLine(progressObject(3 * 1024 * 1024, 5000000000LL, 1250)),
             QByteArray(R"({"elapsedMs":1250,"sent":3145728,"total":5000000000,"type":"progress"})"
                        "\n"));
    // A total of 0 means that the size is unknown and becomes null, so a reader does not divide by
    // it. The next check does the same for a sent count of -1, and there the known total of 99
    // stays.
    QCOMPARE(jsonLine(progressObject(10, 0, 5)),
             QByteArray(R"({"elapsedMs":5,"sent":10,"total":null,"type":"progress"})"
                        "\n"));
    QCOMPARE(jsonLine(progressObject(-1, 99, 5)),
             QByteArray(R"({"elapsedMs":5,"sent":null,"total":99,"type":"progress"})"
                        "\n"));

    QCOMPARE(jsonLine(verdictObject(PackageOperation::Install, "S1", true, "done", 0)),
             QByteArray(R"({"exitStatus":0,"ok":true,"operation":"install","outcome":"done",)"
                        R"("serial":"S1","type":"verdict"})"
                        "\n"));
    // An empty serial turns into null: the run ended before a headset was found, and an empty
    // string could be mistaken for a name.
    QCOMPARE(jsonLine(verdictObject(PackageOperation::Uninstall, "", false, "no ready headset", 3)),
             QByteArray(R"({"exitStatus":3,"ok":false,"operation":"uninstall",)"
                        R"("outcome":"no ready headset","serial":null,"type":"verdict"})"
                        "\n"));
}

void TestCommandLine::severalObjects()
{
    // With several headsets a log line has to say whose it is. withSerial adds the field to a
    // finished object and leaves the other fields alone. The ellipsis is written as UTF-8 and not
    // as an escape.
    QCOMPARE(jsonLine(withSerial(logObject(LogLevel::Info, "Quest 2 1WMH…8A: x"), "1WMHH8A")),
             QByteArray(R"({"level":"info","serial":"1WMHH8A","text":"Quest 2 1WMH…8A: x",)"
                        R"("type":"log"})"
                        "\n"));
    // Success is reported as "info", so it adds no level of its own to the JSON. The null serial
    // marks a line about the whole run and not about one headset.
    QCOMPARE(
        jsonLine(withSerial(logObject(LogLevel::Success, "Installed on 2 of 2 headsets."), "")),
        QByteArray(R"({"level":"info","serial":null,"text":"Installed on 2 of 2 headsets.",)"
                   R"("type":"log"})"
                   "\n"));
    QCOMPARE(jsonLine(withSerial(progressObject(10, 20, 5), "S2")),
             QByteArray(R"({"elapsedMs":5,"sent":10,"serial":"S2","total":20,"type":"progress"})"
                        "\n"));
    // Unlike the verdict of a single run, this one has a "failure" field. It stays in the object
    // as null when nothing failed, as the next check shows, so a reader finds the same keys either
    // way.
    QCOMPARE(jsonLine(headsetVerdictObject(PackageOperation::Install, "S2", false, "failed", 1,
                                           "no space")),
             QByteArray(R"({"exitStatus":1,"failure":"no space","ok":false,"operation":"install",)"
                        R"("outcome":"failed","serial":"S2","type":"verdict"})"
                        "\n"));
    QCOMPARE(jsonLine(headsetVerdictObject(PackageOperation::Uninstall, "S1", true, "done", 0, "")),
             QByteArray(R"({"exitStatus":0,"failure":null,"ok":true,"operation":"uninstall",)"
                        R"("outcome":"done","serial":"S1","type":"verdict"})"
                        "\n"));
    // The arguments after the operation are ok, headsets, done and the exit status: 3 of 4 done
    // gives ok false with status 1. The counts are written as passed in.
    QCOMPARE(jsonLine(summaryObject(PackageOperation::Install, false, 4, 3, 1)),
             QByteArray(R"({"done":3,"exitStatus":1,"headsets":4,"ok":false,"operation":"install",)"
                        R"("serial":null,"type":"summary"})"
                        "\n"));
}

void TestCommandLine::severalPrompts_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("prompt");

    // The common end of the question, with a blank after [y/N] so that the typed answer does not
    // touch it. The sentence warns of lost data and has to stay complete however many names come
    // before it.
    const QString rest = "? This deletes the viewer and its saved data, settings and downloaded "
                         "content on each of them. It cannot be undone. [y/N] ";
    QTest::newRow("two") << QStringList{"Quest 2 1WMH…78", "Quest 3 2G0Y…8A"}
                         << "Remove the Vormix VR Viewer from the 2 headsets Quest 2 1WMH…78 and "
                            "Quest 3 2G0Y…8A" +
                                rest;
    // Commas separate the names except the last two, which are joined by "and". The number in
    // front is the length of the list, 3 here.
    QTest::newRow("three") << QStringList{"A", "B", "C"}
                           << "Remove the Vormix VR Viewer from the 3 headsets A, B and C" + rest;
    // The others held no viewer: the one-headset question.
    QTest::newRow("one left") << QStringList{"Quest 2 1WMH…78"} << removalPrompt("Quest 2 1WMH…78");
}

void TestCommandLine::severalPrompts()
{
    QFETCH(QStringList, names);
    QTEST(removalPromptSeveral(names), "prompt");
}

void TestCommandLine::exitStatuses_data()
{
    QTest::addColumn<FlowOutcome>("outcome");
    // Tells a refusal apart from a question that nobody could answer. Both are Cancelled with
    // status 2 and only the word differs, so a script that needs the difference has to read the
    // word.
    QTest::addColumn<bool>("unanswered");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word");

    QTest::newRow("done") << FlowOutcome::Done << false << 0 << "done";
    QTest::newRow("failed on the headset") << FlowOutcome::Failed << false << 1 << "failed";
    QTest::newRow("answered no") << FlowOutcome::Cancelled << false << 2 << "cancelled";
    QTest::newRow("no one to ask") << FlowOutcome::Cancelled << true << 2 << "unanswered";
    QTest::newRow("no ready headset")
        << FlowOutcome::NoReadyHeadset << false << 3 << "no ready headset";
    // Status 4 is shared by three outcomes, this one and the two below it. The words keep them
    // apart.
    QTest::newRow("adb unusable") << FlowOutcome::AdbUnusable << false << 4 << "adb unusable";
    QTest::newRow("refused") << FlowOutcome::Refused << false << 4 << "refused";
    QTest::newRow("another copy on the headset")
        << FlowOutcome::HeadsetBusy << false << 4 << "headset busy";
}

void TestCommandLine::exitStatuses()
{
    QFETCH(FlowOutcome, outcome);
    QFETCH(bool, unanswered);
    QFETCH(int, status);
    QFETCH(QString, word);

    QCOMPARE(exitStatusFor(outcome, unanswered), status);
    // The words are compared exactly because the outcome in the JSON verdicts carries the same
    // kind of text; a changed word changes what scripts read.
    QCOMPARE(outcomeWord(outcome, unanswered), word);
}

void TestCommandLine::severalExitStatuses_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("status");

    // The rows follow one rule: zeros are set aside, and if the remaining statuses agree, that
    // status is the result; if they differ, it is 1. Here nothing remains, so the result is 0.
    QTest::newRow("every one done") << QList<int>{0, 0, 0, 0} << 0;
    QTest::newRow("one failed") << QList<int>{0, 1, 0, 0} << 1;
    QTest::newRow("two failed") << QList<int>{1, 0, 1} << 1;
    QTest::newRow("every one failed") << QList<int>{1, 1} << 1;
    // The one question answered no for all of them; where the viewer was not, nothing to ask.
    QTest::newRow("answered no") << QList<int>{2, 0, 2} << 2;
    QTest::newRow("another copy on one, the rest done") << QList<int>{0, 4, 0} << 4;
    QTest::newRow("a serial not listed, the rest done") << QList<int>{3, 0} << 3;
    // 4 and 1 remain after the zero and differ, so the result is 1. The next row gives 1 as well,
    // although neither 3 nor 4 is a 1: mixed reasons count as a plain failure.
    QTest::newRow("busy and failed") << QList<int>{4, 0, 1} << 1;
    QTest::newRow("not listed and busy") << QList<int>{3, 4} << 1;
    // An empty list is not a success. It gives 3, the status for no ready headset, since nothing
    // was worked on.
    QTest::newRow("none") << QList<int>{} << 3;
}

void TestCommandLine::severalExitStatuses()
{
    QFETCH(QList<int>, statuses);
    QTEST(exitStatusForSeveral(statuses), "status");
}

void TestCommandLine::progressTexts_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");

    const qint64 mib = 1024 * 1024;
    // The share and the time are cut off, not rounded: 12.5 of 64 is 19.53 and shows 19 %, and
    // 7900 ms shows 0:07. The numbers without mib are cast because an int would not match the
    // qint64 column.
    QTest::newRow("under way") << 12 * mib + mib / 2 << 64 * mib << qint64(7900)
                               << "Sending the package ... 19 %, 12.5 of 64.0 MiB, 0:07";
    // The unit follows the size: 8538 bytes are 8.3 KiB, and both figures use that unit. 4096 of
    // 8538 is 47.97, shown as 47 %.
    QTest::newRow("a small package") << qint64(4096) << qint64(8538) << qint64(500)
                                     << "Sending the package ... 47 %, 4.0 of 8.3 KiB, 0:00";
    // Once all bytes are read the headset is still installing, so the text changes instead of
    // standing at 100 %. 61000 ms is 1:01.
    QTest::newRow("all read") << 64 * mib << 64 * mib << qint64(61000)
                              << "Installing on the headset ... 1:01";
    // A count above the size is treated like a full one, so the text cannot show more than 100 %.
    QTest::newRow("read past the size")
        << 65 * mib << 64 * mib << qint64(0) << "Installing on the headset ... 0:00";
    QTest::newRow("not measured") << qint64(-1) << 64 * mib << qint64(3000)
                                  << "Sending the package ... 0:03";
    // With the total at 0 there is nothing to divide by, so the share and the sizes are left out
    // and the time alone shows that the work goes on.
    QTest::newRow("size unknown") << 5 * mib << qint64(0) << qint64(3000)
                                  << "Sending the package ... 0:03";
}

void TestCommandLine::progressTexts()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);

    QCOMPARE(transferProgressText(sent, total, elapsedMs), text);
}

// It has to stand before the first use of the list as a column, in the function right below,
// because the template there needs the declaration when it is instantiated.
Q_DECLARE_METATYPE(QList<HeadsetAtWork>)

void TestCommandLine::severalProgressTexts_data()
{
    QTest::addColumn<int>("headsets");
    QTest::addColumn<QList<HeadsetAtWork>>("atWork");
    QTest::addColumn<int>("finished");
    QTest::addColumn<QString>("text");

    const qint64 mib = 1024 * 1024;
    QTest::newRow("all waiting") << 4 << QList<HeadsetAtWork>{} << 0
                                 << "4 headsets: 4 waiting, 0:03";
    // 12 of 64 MiB is 18.75, cut to 18 %. The second headset has no measured count and reads "at
    // work". Waiting is what remains: 4 headsets less 2 at work less 1 finished is 1.
    QTest::newRow("some at work, one finished")
        << 4 << QList<HeadsetAtWork>{{12 * mib, 64 * mib}, {-1, 64 * mib}} << 1
        << "4 headsets: 18 %, at work, 1 waiting, 1 finished, 0:03";
    // A headset with all its bytes sent reads "installing", while one with 0 sent is measured and
    // shows 0 %, unlike the -1 above. Counts of zero waiting or finished are left out of the line.
    QTest::newRow("all sent, none waiting")
        << 2 << QList<HeadsetAtWork>{{64 * mib, 64 * mib}, {0, 64 * mib}} << 0
        << "2 headsets: installing, 0 %, 0:03";
    QTest::newRow("a removal tells no share")
        << 3 << QList<HeadsetAtWork>{{-1, 0}} << 2 << "3 headsets: at work, 2 finished, 0:03";
}

void TestCommandLine::severalProgressTexts()
{
    QFETCH(int, headsets);
    QFETCH(QList<HeadsetAtWork>, atWork);
    QFETCH(int, finished);
    // The time is the same for all rows: 3400 ms is cut to 0:03.
    QTEST(severalProgressText(headsets, atWork, finished, 3400), "text");
}

void TestCommandLine::outputWithoutInvisibleMarks_data()
{
    // Names the method of CommandOutput that the row goes through. The marked line goes in the
    // same way for each, and only the framing of the expected bytes differs.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("a log line") << "out" << QByteArray("Cannot find S1!\n");
    QTest::newRow("an error line") << "err" << QByteArray("Cannot find S1!\n");
    QTest::newRow("a JSON line") << "json"
                                 << QByteArray(
                                        R"({"level":"error","text":"Cannot find S1!","type":"log"})"
                                        "\n");
    // The progress line returns to the start of the row with \r and ends with the terminal
    // sequence ESC [ K, which clears what a longer text before it left over. It has no newline, so
    // the next text can overwrite it.
    QTest::newRow("the progress line") << "progress" << QByteArray("\rCannot find S1!\x1b[K");
}

// On a terminal and to a script the log's direction marks are bytes in the way of a search.
void TestCommandLine::outputWithoutInvisibleMarks()
{
    QFETCH(QString, way);
    // A flow's line as the log has it: a mark in front, the serial isolated.
    const QString line = QStringLiteral("\u200eCannot find \u2068S1\u2069!");
    int pipeFds[2];
    // The read below comes while the write end is still open. Without O_NONBLOCK an empty pipe
    // would make it wait for ever; with it the read returns -1 and the test fails instead of
    // hanging.
    QCOMPARE(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    {
        // Normal and error output share one pipe, so the test sees the text whichever of the two a
        // method writes to. The block ends the object's life before the read, so anything written
        // on destruction is part of the compared bytes.
        CommandOutput output(pipeFds[1], pipeFds[1], true);
        if (way == "out") {
            output.out(line);
        } else if (way == "err") {
            output.err(line);
        } else if (way == "json") {
            // The marks go in through the log object here, so the row checks the finished line and
            // does not care which step removes them.
            output.outBytes(jsonLine(logObject(LogLevel::Error, line)));
        } else {
            output.progress(line);
        }
    }
    char buffer[512];
    // One read is enough, as the expected texts are far shorter than the buffer and the writing is
    // over. The result is kept, so that both ends can be closed before a failed check leaves the
    // function.
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    QVERIFY(n > 0);
    QTEST(QByteArray(buffer, int(n)), "expected");
}

// This main creates no application object, so the functions tested here have to work without an
// event loop. The moc file is included because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
