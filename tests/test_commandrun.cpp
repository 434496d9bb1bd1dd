// The command line's runs on several headsets, through its installer and the scripted fake adb:
// which headsets a run takes, what it writes for each, and its exit status.
#include "commandline.h"
#include "commandrun.h"
#include "deliveredfolder.h"
#include "fleetplan.h"
#include "installer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Plan block that makes the install on this one serial fail for want of space. The doubled
// backslash leaves a backslash and an n in the plan as part of adb's answer, while the plain \n
// ends a line of the plan itself.
QString fullOn(const QString& serial)
{
    return "run -s " + serial +
           " install\nout=Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\\n\nexit=1\n";
}

// Opens the file afresh at each call, so headsetLeavesTheQuestion can poll with it while a run is
// still writing. A file that cannot be opened reads as empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One command line run on the folder, its streams in files; no terminal.
struct Ran
{
    // Stays -1 when the run did not report its end in time; no row expects that value.
    int exitStatus = -1;
    QByteArray out;
    QByteArray err;
};

// Runs one command line from start to end and gathers what it left. The order matters: the streams
// are opened before the run is made, the run and its installer are gone at the end of the inner
// block, and only then are the descriptors closed and the files read.
Ran runCommand(const DeliveredFolder& folder, const QStringList& arguments)
{
    // Removed with its files when the function returns, so their content is copied into Ran before
    // that.
    QTemporaryDir streams;
    const QString outPath = streams.path() + "/out";
    const QString errPath = streams.path() + "/err";
    CommandRun::Streams files;
    // Reading from it gives end of file at once. O_CLOEXEC keeps all three descriptors out of the
    // programs that the run starts.
    files.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    files.out = ::open(qPrintable(outPath), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    files.err = ::open(qPrintable(errPath), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Ran ran;
    {
        Installer installer(folder.root());
        // Made after the installer it works through, so it is destroyed before it. "P" is the
        // program's name as the messages show it, as in "Try 'P --help'."
        CommandRun run(installer, parseCommandLine(arguments), files, "P");
        QSignalSpy done(&run, &CommandRun::done);
        run.start();
        // The run may already have ended inside start(). wait() takes only a signal that comes
        // after it is called, so without the isEmpty() check such a run would be waited for until
        // the 30 seconds were over.
        if (done.isEmpty() && !done.wait(30000)) {
            return ran;
        }
        ran.exitStatus = done.first().at(0).toInt();
        installer.close();
    }
    ::close(files.in);
    ::close(files.out);
    ::close(files.err);
    ran.out = readAll(outPath);
    ran.err = readAll(errPath);
    return ran;
}

} // namespace

// Each test writes a plan of adb's answers into a folder of its own, runs a command line there,
// and compares three things: the exit status, the text on the streams, and the folder's journal,
// which tells what adb was asked to do.
class TestCommandRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first, then the slot of the same name once for each
    // row it made.
    void severalHeadsets_data();
    void severalHeadsets();
    void severalReadyWithNeitherOption();
    void jsonLinesCarryTheirHeadset();
    void interruptedOnSeveral();
    void headsetLeavesTheQuestion();
};

void TestCommandRun::severalHeadsets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("plan");
    // A headset belongs here as soon as a flow asked it anything, even when nothing was changed on
    // it.
    QTest::addColumn<QStringList>("workedOn"); // the serials the flows' runs named
    // The part of workedOn on which adb was told to uninstall. The two differ in the last row: S1
    // and S2 are both looked at, but with no answer to the question neither loses its viewer.
    QTest::addColumn<QStringList>("removedFrom");
    // In these rows 0 means done on every headset taken, 1 that one of them failed, and 2 that
    // nothing was done for want of an answer.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("lastLine");

    // Each entry is SERIAL=STATE=MODEL. P1 is ready but a phone, and S3 is not ready and gives no
    // model, so --all is left with S1 and S2; this is where "2 of 2" comes from.
    const QStringList listed{"S1=device=Quest_2", "P1=device=Pixel_7", "S2=device=Quest_3",
                             "S3=unauthorized="};
    const QString base = fleetTrackingPlan(TrackingWords::Long, listed) + fleetListingPlan(listed);
    // Puts the viewer on both headsets. Only the uninstall rows add it, since they need something
    // to remove.
    const QString held = viewerOnPlan("S1") + viewerOnPlan("S2");

    QTest::newRow("--all: the ready headsets, never the phone")
        << QStringList{"install", "--all"} << base << QStringList{"S1", "S2"} << QStringList{} << 0
        << "Installed on 2 of 2 headsets.";
    // S2's refusal does not take back S1's install: the summary counts 1 of 2, names S2 with its
    // reason, and the exit status turns to 1.
    QTest::newRow("--all, one full: 1")
        << QStringList{"install", "--all"} << base + fullOn("S2") << QStringList{"S1", "S2"}
        << QStringList{} << 1
        << "Installed on 1 of 2 headsets. Not installed: Quest 3 S2 (no space).";
    // S2 is named first, yet the expected list reads S1, S2 as in the other rows: it tells which
    // headsets were worked on, not in what order they were named.
    QTest::newRow("two serials named")
        << QStringList{"install", "-s", "S2", "-s", "S1"} << base << QStringList{"S1", "S2"}
        << QStringList{} << 0 << "Installed on 2 of 2 headsets.";
    // --yes answers the question beforehand, so the removal goes through although the run has no
    // terminal.
    QTest::newRow("uninstall --all --yes")
        << QStringList{"uninstall", "--all", "--yes"} << base + held << QStringList{"S1", "S2"}
        << QStringList{"S1", "S2"} << 0 << "Removed from 2 of 2 headsets.";
    // No terminal to ask on: nothing is removed from any of them.
    QTest::newRow("uninstall --all, no one to ask")
        << QStringList{"uninstall", "--all"} << base + held << QStringList{"S1", "S2"}
        << QStringList{} << 2
        << "Nothing was removed: uninstall asks before it deletes the viewer and its data, and "
           "there is no terminal to ask on. Add --yes to remove it.";
}

void TestCommandRun::severalHeadsets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, plan);
    DeliveredFolder folder;
    // The plan has to be in the folder before runCommand makes the installer, because it scripts
    // adb's answers from the first question on.
    QVERIFY(folder.writePlan(plan));

    const Ran ran = runCommand(folder, arguments);
    QTEST(ran.exitStatus, "exitStatus");
    QTEST(serialsNamed(folder.journal()), "workedOn");
    // The second argument narrows the journal to one verb, so headsets that were only looked at do
    // not count as removed from.
    QTEST(serialsNamed(folder.journal(), "uninstall"), "removedFrom");
    // The two streams are joined because the rows do not say which one carries the line: a summary
    // or a refusal is found on either.
    const QStringList lines = QString::fromUtf8(ran.out + ran.err).split('\n', Qt::SkipEmptyParts);
    QFETCH(QString, lastLine);
    // The expected text must be a whole line, but may stand anywhere among them. On failure both
    // streams are printed.
    QVERIFY2(lines.contains(lastLine), ran.out + ran.err);
}

// With two headsets ready and neither --serial nor --all given, the command will not choose by
// itself: it ends with 2 and lists what there is to name.
void TestCommandRun::severalReadyWithNeitherOption()
{
    const QStringList listed{"S1=device=Quest_2", "P1=device=Pixel_7", "S2=device=Quest_3",
                             "S3=unauthorized="};
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Long, listed) +
                             fleetListingPlan(listed)));

    const Ran ran = runCommand(folder, {"install"});
    QCOMPARE(ran.exitStatus, 2);
    // The refusal goes to the error stream alone, so a script that reads the output gets nothing
    // it could take for a result.
    QCOMPARE(ran.out, QByteArray());
    // The phone P1 is left out of the list, but S3 stays in it: without a model it may still be a
    // headset. The fields are parted by tabs, and the underscore of Quest_2 is shown as a space.
    QCOMPARE(ran.err, QByteArray("P: 2 headsets are ready; name the ones to work on with --serial "
                                 "(once for each), or give --all for every ready one:\n"
                                 "S1\tdevice\tQuest 2\n"
                                 "S2\tdevice\tQuest 3\n"
                                 "S3\tunauthorized\tunknown model\n"
                                 "Try 'P --help'.\n"));
    // No serial in the journal means that no flow had begun on a headset before the refusal.
    QCOMPARE(serialsNamed(folder.journal()), QStringList());
}

// S1 has no space and S2 succeeds, so one run gives both kinds of verdict, and the summary has to
// show a part that was done: 1 of 2, with exit status 1.
void TestCommandRun::jsonLinesCarryTheirHeadset()
{
    const QStringList listed{"S1=device=Quest_2", "S2=device=Quest_3"};
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Long, listed) +
                             fleetListingPlan(listed) + fullOn("S1")));

    const Ran ran = runCommand(folder, {"install", "--all", "--json"});
    QCOMPARE(ran.exitStatus, 1);
    // With --json even the failure is told on the output, as an object; the error stream stays
    // empty.
    QCOMPARE(ran.err, QByteArray());
    QList<QJsonObject> objects;
    for (const QByteArray& line : ran.out.split('\n')) {
        // The output ends with a newline, so the split leaves an empty last part that is no
        // object.
        if (!line.isEmpty()) {
            objects << QJsonDocument::fromJson(line).object();
            // A line that is not valid JSON gives an empty object and fails here too. The key must
            // be there even when its value is null, as in the summary.
            QVERIFY2(objects.last().contains("serial"), line);
        }
    }
    QVERIFY(!objects.isEmpty());
    // A QMap hands out its keys sorted, so the comparison with S1, S2 holds whichever headset
    // finished first.
    QMap<QString, QJsonObject> verdicts;
    for (const QJsonObject& object : objects) {
        // A null serial turns into an empty string, which is how the program's own lines are told
        // from a headset's below.
        const QString serial = object.value("serial").toString();
        const QString text = object.value("text").toString();
        // A headset's line under its own name; the program's own line, the summary, under none.
        if (object.value("type") == "log") {
            QVERIFY2(serial.isEmpty() ? text.startsWith("Installed on 1 of 2 headsets.")
                                      : text.startsWith((serial == "S1" ? "Quest 2 " : "Quest 3 ") +
                                                        serial + ": "),
                     qPrintable(text));
        }
        if (object.value("type") == "verdict") {
            verdicts.insert(serial, object);
        }
    }
    QCOMPARE(verdicts.keys(), QStringList({"S1", "S2"}));
    QCOMPARE(verdicts["S1"].value("failure").toString(), QString("no space"));
    QCOMPARE(verdicts["S1"].value("exitStatus").toInt(), 1);
    QCOMPARE(verdicts["S2"].value("ok").toBool(), true);
    // The summary has to be the last object. A QJsonObject keeps its keys in alphabetical order,
    // so the compact text can be compared as a whole.
    QCOMPARE(QJsonDocument(objects.last()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"done":1,"exitStatus":1,"headsets":2,"ok":false,"operation":"install",)"
                        R"("serial":null,"type":"summary"})"));
}

// Ctrl-C while one headset's install is under way: the one done keeps its verdict, the other is
// told as interrupted, and the run ends with 130.
void TestCommandRun::interruptedOnSeveral()
{
    const QStringList listed{"S1=device=Quest_2", "S2=device=Quest_3"};
    DeliveredFolder folder;
    // Only S2's install waits for the file "release". S1 can finish while S2 is held in the middle
    // of its transfer, which is the state the interrupt needs.
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Long, listed) +
                             fleetListingPlan(listed) +
                             "run -s S2 install\nout=Success\\n\nwait_for_file=release\n"));
    QTemporaryDir streams;
    const QString outPath = streams.path() + "/out";
    CommandRun::Streams files;
    files.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    files.out = ::open(qPrintable(outPath), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // Both streams share one descriptor, so it is closed only once at the end.
    files.err = files.out;
    {
        Installer installer(folder.root());
        CommandRun run(installer, parseCommandLine({"install", "--all", "--json"}), files, "P");
        QSignalSpy done(&run, &CommandRun::done);
        QSignalSpy verdicts(&installer, &Installer::headsetFinished);
        QSignalSpy transfers(&installer, &Installer::headsetTransferStarted);
        run.start();
        // One verdict and two started transfers together mean that S1 is done and S2 is under way.
        // Interrupting earlier could meet S1 unfinished or S2 not yet begun, and the expected
        // verdicts would differ.
        QTRY_VERIFY_WITH_TIMEOUT(verdicts.size() == 1 && transfers.size() == 2, 30000);
        run.interrupt();
        // Checked without waiting: interrupt() has to report the end before it returns.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toInt(), 130);
        // As after the window's Close, the install's own run was left to finish: now it may,
        // and the installer sees it end.
        QFile release(folder.root() + "/libexec/release");
        // Opening for writing creates the file, and its being there is enough for the plan's
        // wait_for_file; nothing is written into it.
        QVERIFY(release.open(QIODevice::WriteOnly));
        for (const qint64 pid : folder.pids()) {
            QTRY_VERIFY_WITH_TIMEOUT(!processIsAlive(pid), 30000);
        }
        // Reaped: the notice of its end is waiting for the event loop.
        QCoreApplication::processEvents();
    }
    ::close(files.in);
    ::close(files.out);
    // trimmed() drops the final newline, which would otherwise leave an empty last line.
    const QList<QByteArray> lines = readAll(outPath).trimmed().split('\n');
    // S1's verdict, S2's verdict and the summary are the least there can be; the check also guards
    // the index size() - 2 below.
    QVERIFY(lines.size() >= 3);
    // The interrupted headset's verdict comes right before the summary. It has no failure word,
    // and carries the status 130, which by the shell's custom is 128 plus SIGINT's 2.
    QCOMPARE(lines.at(lines.size() - 2),
             QByteArray(R"({"exitStatus":130,"failure":null,"ok":false,"operation":"install",)"
                        R"("outcome":"interrupted","serial":"S2","type":"verdict"})"));
    // S1 still counts as done, but the run as a whole takes the interrupt's status.
    QCOMPARE(lines.last(), QByteArray(R"({"done":1,"exitStatus":130,"headsets":2,"ok":false,)"
                                      R"("operation":"install","serial":null,"type":"summary"})"));
    // S1's verdict is looked for anywhere, as log lines of S2 may follow it.
    QVERIFY(lines.contains(R"({"exitStatus":0,"failure":null,"ok":true,"operation":"install",)"
                           R"("outcome":"done","serial":"S1","type":"verdict"})"));
}

// A headset that leaves while the terminal's question is open is dropped from it: the question
// is asked again for the rest, and the answer removes from those alone.
void TestCommandRun::headsetLeavesTheQuestion()
{
    // All three have the same model, so the question can tell them apart only by their serials.
    const QStringList listed{"S1=device=Quest_2", "S2=device=Quest_2", "S3=device=Quest_2"};
    DeliveredFolder folder;
    // The third argument is the list that remains once the file "drop" exists: S1 and S3, without
    // S2.
    QVERIFY(folder.writePlan(
        fleetTrackingPlan(TrackingWords::Long, listed, {listed.at(0), listed.at(2)}) +
        fleetListingPlan(listed) + viewerOnPlan("S1") + viewerOnPlan("S2") + viewerOnPlan("S3")));
    QTemporaryDir streams;
    const QString outPath = streams.path() + "/out";
    const QString errPath = streams.path() + "/err";
    // The test keeps the writing end and plays the keyboard; the run reads its answer from the
    // other.
    int answer[2];
    QCOMPARE(::pipe2(answer, O_CLOEXEC), 0);
    CommandRun::Streams terminal;
    terminal.in = answer[0];
    terminal.out = ::open(qPrintable(outPath), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    terminal.err = ::open(qPrintable(errPath), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // A pipe and a file are no terminals, so the test states that they are. Without these flags
    // the run would find no one to ask, as in severalHeadsets.
    terminal.inIsTerminal = true;
    terminal.errIsTerminal = true;
    const QString rest = "? This deletes the viewer and its saved data, settings and downloaded "
                         "content on each of them. It cannot be undone. [y/N] ";
    const QByteArray askedOfThree =
        ("Remove the Vormix VR Viewer from the 3 headsets Quest 2 S1, Quest 2 S2 and Quest 2 S3" +
         rest)
            .toUtf8();
    const QByteArray askedOfTwo =
        ("Remove the Vormix VR Viewer from the 2 headsets Quest 2 S1 and Quest 2 S3" + rest)
            .toUtf8();
    int exitStatus = -1;
    {
        Installer installer(folder.root());
        CommandRun run(installer, parseCommandLine({"uninstall", "--all"}), terminal, "P");
        QSignalSpy done(&run, &CommandRun::done);
        run.start();
        // S2 may leave only after the question for three has been written; were it dropped sooner,
        // the first question would already name two.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(errPath).contains(askedOfThree), 30000);
        QFile drop(folder.root() + "/libexec/drop");
        QVERIFY(drop.open(QIODevice::WriteOnly));
        // The answer is held back until the second question is out, so the "y" belongs to S1 and
        // S3 alone.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(errPath).contains(askedOfTwo), 30000);
        QCOMPARE(::write(answer[1], "y\n", 2), ssize_t(2));
        QVERIFY(done.wait(30000));
        exitStatus = done.first().at(0).toInt();
        installer.close();
    }
    ::close(answer[0]);
    ::close(answer[1]);
    ::close(terminal.out);
    ::close(terminal.err);
    const QByteArray out = readAll(outPath);
    QVERIFY2(out.contains("A headset left: nothing is removed from it.\n"), out);
    QCOMPARE(serialsNamed(folder.journal(), "uninstall"), QStringList({"S1", "S3"}));
    // Asked exactly twice: once for three headsets and once for the two that remained.
    QCOMPARE(readAll(errPath).count("[y/N]"), 2);
    // The two done, the one that left not ready: as a headset named and not listed.
    QCOMPARE(exitStatus, 3);
}

QTEST_GUILESS_MAIN(TestCommandRun)
#include "test_commandrun.moc"
