// The plain words added to a failed install's or removal's line: one row per code users meet.

#include "flowwords.h"

#include <QTest>

// Checks the plain words that failureAdvice() and failureWord() give for adb's output and a flow's
// outcome. Two tests are table-driven: each _data slot fills rows, and the slot of the same name
// runs once per row, fetching the columns by name. The advice table covers the longer sentence,
// the summary table the short word, which is reached by way of failureOfAdbWords(). A last test
// walks the causes themselves, without any adb text. The metatype declaration lets
// PackageOperation be a column type in the tables.
Q_DECLARE_METATYPE(PackageOperation)

class TestFailureWords : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by name: advice_data() runs first, then advice() once
    // for each row. Renaming one without the other breaks the pair.
    void advice_data();
    void advice();
    void summaryWords_data();
    void summaryWords();
    void everyCauseHasAWordOfItsOwn();
};

// Each row streams its values in the order of the addColumn() calls: adb's words, operation,
// clean-up flag, expected start. The types must match the columns too, so a new column means a new
// value in every row.
void TestFailureWords::advice_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<PackageOperation>("operation");
    QTest::addColumn<bool>("cleanupRan");
    QTest::addColumn<QString>("advice"); // the start of it; empty: nothing is added

    const auto install = PackageOperation::Install;
    const auto uninstall = PackageOperation::Uninstall;
    // Ends right after the colon and space, where adb puts its reason. Rows append a Failure text
    // to it; used alone, it stands for a failure whose reason is empty.
    const QString failed = "adb: failed to install /opt/v/Resources/VormixVRViewer.apk: ";
    const QString damaged = "The viewer package beside the program is damaged. Please install "
                            "the program again.";
    const QString lostInstall = "The headset was disconnected: the cable or the headset went away, "
                                "and nothing was installed.";
    const QString lostRemoval = "The headset was disconnected: the cable or the headset went away, "
                                "and the viewer may still be installed.";
    // Expected in front of the removal advice when cleanupRan is true. The trailing space matters,
    // since the next sentence is joined straight on.
    const QString dataGone =
        "The viewer's data on the headset was already deleted by the clean-up. ";

    QTest::newRow("signed differently")
        << failed + "Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.Vormix.VormixViewer "
                    "signatures do not match previously installed version; ignoring!]"
        << install << false
        << "A copy of the viewer signed differently is installed on the headset. Please click "
           "Uninstall first, which also deletes the viewer's data on the headset, then Install "
           "again.";
    QTest::newRow("newer installed")
        << failed + "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]" << install << false
        << "A newer version of the viewer is installed on the headset.";
    QTest::newRow("system too old")
        << failed + "Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: "
                    "/data/app/vmdl.tmp/base.apk (at Binary XML file line #7): Requires newer "
                    "sdk version #29 (current version is #25)]"
        << install << false
        << "The headset's system software is too old for the viewer. Please update the headset's "
           "software and try again.";
    QTest::newRow("no space") << failed + "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]" << install
                              << false
                              << "The headset has not enough free space. Please free some space "
                                 "on the headset and try again.";
    // This row and the next carry different codes but expect the same sentence: both mean the
    // package itself cannot be used.
    QTest::newRow("not a package")
        << failed + "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse /data/app/vmdl.tmp/"
                    "base.apk: Failed to load asset path /data/app/vmdl.tmp/base.apk]"
        << install << false << damaged;
    QTest::newRow("invalid package") << failed + "Failure [INSTALL_FAILED_INVALID_APK: Split null "
                                                 "was defined multiple times]"
                                     << install << false << damaged;
    QTest::newRow("no code for the processor")
        << failed + "Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native "
                    "libraries, res=-113]"
        << install << false << "The viewer package holds no code for the headset's processor.";
    QTest::newRow("user restricted")
        << failed + "Failure [INSTALL_FAILED_USER_RESTRICTED: Install "
                    "canceled by user]"
        << install << false << "The headset does not let this user install apps over USB.";
    QTest::newRow("aborted") << failed + "Failure [INSTALL_FAILED_ABORTED: User rejected "
                                         "permissions]"
                             << install << false
                             << "The installation was cancelled on the headset.";
    // The same adb words appear in this row and the next; only the clean-up flag differs. With
    // true the advice must open with the data loss, with false it must open with the refusal
    // itself.
    QTest::newRow("removal refused, after the clean-up")
        << "Failure [DELETE_FAILED_INTERNAL_ERROR]" << uninstall << true
        << dataGone + "The headset could not remove the viewer; it may not be installed for this "
                      "user. Please restart the headset and click Uninstall again.";
    QTest::newRow("removal refused, no clean-up ran")
        << "Failure [DELETE_FAILED_INTERNAL_ERROR]" << uninstall << false
        << "The headset could not remove the viewer;";
    // No code follows the colon, and that silence alone must be read as a lost connection. The
    // next row adds a line break, which must not count as a reason.
    QTest::newRow("lost: empty reason") << failed << install << false << lostInstall;
    QTest::newRow("lost: empty reason, line break after it") << failed + "\n"
                                                             << install << false << lostInstall;
    QTest::newRow("lost: closed") << "error: closed\n" << install << false << lostInstall;
    QTest::newRow("lost: offline") << "error: device offline\n" << install << false << lostInstall;
    // The serial sits between "device" and "not found", so the words cannot be matched as one
    // fixed phrase. The row after it has the form without a serial.
    QTest::newRow("lost: not found, with its serial") << "error: device '1WMHH8' not found\n"
                                                      << install << false << lostInstall;
    QTest::newRow("lost: not found") << "error: device not found\n"
                                     << install << false << lostInstall;
    // A connection lost while removing leaves the result unknown, so the text says the viewer may
    // still be installed, where the install rows say nothing was installed. The deleted data is
    // still mentioned first.
    QTest::newRow("lost during a removal") << "error: closed\n"
                                           << uninstall << true << dataGone + lostRemoval;
    QTest::newRow("unknown code: adb's words alone")
        << failed + "Failure [INSTALL_FAILED_DUPLICATE_PERMISSION: Package x attempting to "
                    "redeclare permission]"
        << install << false << "";
    // The search must not stop at the first code-like word: INSTALL_FAILED_INTERNAL_ERROR gets
    // passed over and the storage code inside the same brackets decides the advice.
    QTest::newRow("a known code after an unknown one")
        << failed + "Failure [INSTALL_FAILED_INTERNAL_ERROR: INSTALL_FAILED_INSUFFICIENT_STORAGE]"
        << install << false << "The headset has not enough free space.";
    // INSTALL_FAILED_OLDER_SDK is a known code, but here it is followed by _X. A plain substring
    // search would find it and give the "too old" advice, so codes have to match as whole words.
    QTest::newRow("a code's name inside a longer one is not that code")
        << failed + "Failure [INSTALL_FAILED_OLDER_SDK_X]" << install << false << "";
    // Counterpart of the empty reason rows: the same prefix, but with an unknown code after it,
    // must give no advice rather than the disconnected text.
    QTest::newRow("a reason after the colon is no lost connection")
        << failed + "Failure [INSTALL_FAILED_CONFLICTING_PROVIDER]" << install << false << "";
    QTest::newRow("other words") << "Performing Streamed Install\nsomething odd\n"
                                 << install << false << "";
}

void TestFailureWords::advice()
{
    QFETCH(QString, words);
    QFETCH(PackageOperation, operation);
    QFETCH(bool, cleanupRan);
    QFETCH(QString, advice);

    const QString given = failureAdvice(words, operation, cleanupRan);
    // Every string starts with an empty one, so startsWith() would pass whatever was returned.
    // Rows that expect no advice therefore need an exact comparison.
    if (advice.isEmpty()) {
        QCOMPARE(given, QString());
    } else {
        // Only the start is compared, which lets rows such as "no clean-up ran" give just the
        // first words. The full text is printed on failure.
        QVERIFY2(given.startsWith(advice), qPrintable(given));
    }
}

void TestFailureWords::summaryWords_data()
{
    // The outcome travels as an int, so FlowOutcome needs no metatype declaration; summaryWords()
    // casts it back.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("words"); // adb's words of the failed run
    QTest::addColumn<QString>("word");

    const int failed = int(FlowOutcome::Failed);
    const QString prefix = "adb: failed to install /opt/v/Resources/VormixVRViewer.apk: ";
    QTest::newRow("done") << int(FlowOutcome::Done) << ""
                          << "";
    QTest::newRow("a code with its own word")
        << failed << prefix + "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"
        << "no space";
    QTest::newRow("the first code known, inside another")
        << failed << prefix + "Failure [INSTALL_FAILED_INTERNAL_ERROR: INSTALL_FAILED_OLDER_SDK]"
        << "system too old";
    QTest::newRow("a lost connection") << failed << "error: device 'S1' not found"
                                       << "unplugged";
    // Having advice does not imply having a short word: this code gets a full sentence in the
    // advice table, yet the summary falls back to "failed", as it does for unknown text.
    QTest::newRow("a known code without a word of its own")
        << failed << "Failure [DELETE_FAILED_INTERNAL_ERROR]"
        << "failed";
    QTest::newRow("other words") << failed << "something odd"
                                 << "failed";
    // From here on adb's words are empty in each row, so the differing results can come only from
    // the outcome.
    QTest::newRow("answered no") << int(FlowOutcome::Cancelled) << ""
                                 << "cancelled";
    QTest::newRow("not listed ready") << int(FlowOutcome::NoReadyHeadset) << ""
                                      << "unplugged";
    QTest::newRow("adb not usable") << int(FlowOutcome::AdbUnusable) << ""
                                    << "adb not working";
    QTest::newRow("another copy's") << int(FlowOutcome::HeadsetBusy) << ""
                                    << "busy in another copy";
}

void TestFailureWords::summaryWords()
{
    QFETCH(int, outcome);
    QFETCH(QString, words);
    // QTEST compares the result with the column named "word" of the current row, so that column is
    // not fetched by hand.
    QTEST(failureWord(FlowOutcome(outcome), failureOfAdbWords(words)), "word");
}

// A summary tells causes apart only when no two share a word.
void TestFailureWords::everyCauseHasAWordOfItsOwn()
{
    QStringList words;
    // Walks the enum by number, so the causes from NotReady to DataLeft must have consecutive
    // values. A cause added outside these two ends is not checked until the bounds are moved.
    for (int cause = int(FlowFailure::NotReady); cause <= int(FlowFailure::DataLeft); ++cause) {
        const QString word = failureWord(FlowOutcome::Failed, FlowFailure(cause));
        // The list holds the words of the causes already seen. A repeat or an empty word ends the
        // test at once and prints that word.
        QVERIFY2(!word.isEmpty() && !words.contains(word), qPrintable(word));
        words << word;
    }
    // None lies outside the loop because it is no cause: a finished flow has an empty word, which
    // the loop would reject.
    QCOMPARE(failureWord(FlowOutcome::Done, FlowFailure::None), QString());
}

// Runs the tests without creating an application object, so code tested here must not depend on
// one or on an event loop.
QTEST_APPLESS_MAIN(TestFailureWords)
#include "test_flowwords.moc"
