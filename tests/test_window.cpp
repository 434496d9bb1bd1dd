// The window as built, its start-up lines, and the help buttons.

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "deliveredfolder.h"
#include "flowwords.h"
#include "headsetgauges.h"
#include "headsetrows.h"
#include "headsetstatus.h"
#include "hidpi.h"
#include "livestatus.h"
#include "logview.h"
#include "startup.h"
#include "urlcatcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The test tables keep their cells by metatype, so the enum has to be declared to Qt at global
// scope before addColumn<BatteryReading::Power>() and QFETCH use it further down.
Q_DECLARE_METATYPE(BatteryReading::Power)

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test: it fills the rows for the slot named without that ending, which then
    // runs once per row.
    void statusTellsBatteryAndSpace_data();
    void statusTellsBatteryAndSpace();
    void controlsAreFoundByTheirNames_data();
    void controlsAreFoundByTheirNames();
    void dialogIsFramelessWithItsTexts();
    void pointerShowsWhatCanBeClicked();
    void headsetTextKeepsTheWindowAsItIs_data();
    void headsetTextKeepsTheWindowAsItIs();
    void sizeIsFixed();
    void severalDevicesAreListedInPlaceOfTheStatusLine();
    void logTakesNoTyping();
    void buttonsSitWhereTheyBelong();
    void helpButtonsShowOnlyTheirImage();
    void startupLines_data();
    void startupLines();
    void startupDiscoveryWritesNothing_data();
    void startupDiscoveryWritesNothing();
    void helpButtonsOpenTheirAddresses();
    void programFolderThatCannotBeEntered_data();
    void programFolderThatCannotBeEntered();
    // Called by Qt Test after each row, not as a test of its own; the name is what makes it so.
    void cleanup();
    void helpThatCannotOpenGivesItsAddress_data();
    void helpThatCannotOpenGivesItsAddress();
    void helpPageComesInFrontUntilTheWindowIsUsedAgain();
    void imagesComeAtTwiceTheSize_data();
    void imagesComeAtTwiceTheSize();
    void imagePathForRatio_data();
    void imagePathForRatio();
};

void TestWindow::statusTellsBatteryAndSpace_data()
{
    QTest::addColumn<int>("percent"); // -1: not read
    // A value streamed into a row must have exactly the type of its column. That is why "not read"
    // is written qint64(-1) under freeBytes and a plain -1 under percent.
    QTest::addColumn<BatteryReading::Power>("power");
    QTest::addColumn<qint64>("freeBytes"); // -1: not read
    QTest::addColumn<QString>("serial");   // whose figures they are
    QTest::addColumn<QString>("text");

    using P = BatteryReading::Power;
    // 4125 * 2^30 does not fit a 32-bit int, so the sum is done in qint64. Multiplying before
    // dividing keeps it exact: 41.25 GiB, which must show as 41.2 and would show as 41.3 if the
    // half were rounded up.
    const qint64 space = qint64(4125) * (qint64(1) << 30) / 100; // 41.25 GiB
    const QString viewer = " \u00b7 Vormix VR Viewer 1.0 installed";
    QTest::newRow("on battery") << 78 << P::OnBattery << space << "S1"
                                << "Quest 2 ready \u00b7 78 % \u00b7 41.2 GiB free" + viewer;
    QTest::newRow("charging") << 78 << P::Charging << space << "S1"
                              << "Quest 2 ready \u00b7 78 % charging \u00b7 41.2 GiB free" + viewer;
    QTest::newRow("full") << 100 << P::Full << space << "S1"
                          << "Quest 2 ready \u00b7 100 % full \u00b7 41.2 GiB free" + viewer;
    // Rounded down: "free" never says more than there is.
    QTest::newRow("just under a tenth") << 5 << P::OnBattery << (qint64(42) << 30) - 1 << "S1"
                                        << "Quest 2 ready \u00b7 5 % \u00b7 41.9 GiB free" + viewer;
    // Less than 1 GiB is told in whole MiB, as 0.8 GiB would be too coarse.
    QTest::newRow("below a GiB") << 78 << P::OnBattery << qint64(850) * 1024 * 1024 << "S1"
                                 << "Quest 2 ready \u00b7 78 % \u00b7 850 MiB free" + viewer;
    // With neither percentage nor power the battery's part goes together with its separating dot,
    // so no empty place is left between the dots.
    QTest::newRow("the battery not read") << -1 << P::Unknown << space << "S1"
                                          << "Quest 2 ready \u00b7 41.2 GiB free" + viewer;
    // The power alone still gives its word, without a percentage before it; the unread space
    // leaves nothing behind.
    QTest::newRow("only that it charges") << -1 << P::Charging << qint64(-1) << "S1"
                                          << "Quest 2 ready \u00b7 charging" + viewer;
    QTest::newRow("nothing read") << -1 << P::Unknown << qint64(-1) << "S1"
                                  << "Quest 2 ready" + viewer;
    // The ready headset is S1. Figures that arrive under S2 must not be shown as though they were
    // S1's.
    QTest::newRow("another headset's figures") << 78 << P::Charging << space << "S2"
                                               << "Quest 2 ready" + viewer;
}

// The figures stand between the headset and its viewer; what was not read is left out.
void TestWindow::statusTellsBatteryAndSpace()
{
    QFETCH(int, percent);
    QFETCH(BatteryReading::Power, power);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, serial);
    // The status panel is tested by itself, without the dialog or an adb around it; the test hands
    // it each piece it would otherwise be told.
    LiveStatus status;
    auto* line = status.findChild<QLabel*>("headsetStatusLabel");
    QVERIFY(line);
    // The shipped package and the installed viewer carry the same version, code 2 and name 1.0, so
    // the line ends in the same viewer text in each row and only the figures vary.
    ApkManifest shipped;
    shipped.read = ApkManifest::Read::Ok;
    shipped.versionCode = 2;
    shipped.versionName = "1.0";
    status.setShippedPackage(shipped);
    HeadsetStatus ready;
    ready.kind = HeadsetStatus::Ready;
    ready.serial = "S1";
    ready.detail = "device";
    status.showHeadsetStatus(ready, "Quest 2");
    status.showViewer("S1", {InstalledVersion::State::Installed, 2, "1.0"});
    HeadsetGauges gauges;
    // A field left as HeadsetGauges builds it is what stands for "not read"; the table's -1 is
    // only a mark for the test and is not passed on.
    if (percent >= 0) {
        gauges.battery.percent = percent;
    }
    gauges.battery.power = power;
    if (freeBytes >= 0) {
        gauges.freeBytes = freeBytes;
    }
    status.showGauges(serial, gauges);
    // Cut to the label's room, whole in the tooltip; the model stands isolated from the rest.
    const auto whole = [line] {
        // Without a tooltip the label holds the whole text, but after a prefix that ends in the
        // first "&nbsp;". section(..., 1) keeps all that follows that first one.
        QString text =
            line->toolTip().isEmpty() ? line->text().section("&nbsp;", 1) : line->toolTip();
        // U+2068 and U+2069 are the invisible marks that open and close a directional isolate.
        // They are taken out so that the table can hold plain text.
        return text.remove(QChar(0x2068)).remove(QChar(0x2069));
    };
    QTEST(whole(), "text");

    // Once the headset is no longer the ready one its figures go with it.
    status.showHeadsetStatus(HeadsetStatus(), QString());
    // The same serial is ready again and its viewer is told again, but no gauges are. Figures
    // remembered from the first time would therefore turn up in the comparison below.
    status.showHeadsetStatus(ready, "Quest 2");
    status.showViewer("S1", {InstalledVersion::State::Installed, 2, "1.0"});
    QCOMPARE(whole(), QStringLiteral("Quest 2 ready \u00b7 Vormix VR Viewer 1.0 installed"));
}

void TestWindow::controlsAreFoundByTheirNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("header") << "headerLabel"
                            << "QLabel";
    QTest::newRow("welcome") << "welcomeLabel"
                             << "QLabel";
    QTest::newRow("Install") << "installPushButton"
                             << "QPushButton";
    QTest::newRow("Uninstall") << "uninstallPushButton"
                               << "QPushButton";
    QTest::newRow("log") << "logTextEdit"
                         << "QTextEdit";
    QTest::newRow("footer") << "frame"
                            << "QFrame";
    QTest::newRow("steps") << "installationLabel"
                           << "QLabel";
    // Both help buttons are tool buttons although their object names say PushButton. Code that
    // looks them up with findChild<QPushButton*> gets a null pointer.
    QTest::newRow("video") << "youtubePushButton"
                           << "QToolButton";
    QTest::newRow("PDF") << "pdfPushButton"
                         << "QToolButton";
    QTest::newRow("Close") << "closePushButton"
                           << "QPushButton";
}

// Scripts, tests and the bench reach the window's controls by these names.
void TestWindow::controlsAreFoundByTheirNames()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    // The folder is entered before the dialog is built, because the dialog's first log lines
    // depend on what the folder holds. Declared first, it is also destroyed last, after the dialog
    // that uses it.
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.objectName(), QString("CVormixOculusQuestClass"));
    // All widgets of that name are collected and must be exactly one: findChild() would return the
    // first of two and hide the duplicate.
    const QList<QWidget*> found = dialog.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    // inherits() also accepts a class derived from the one in the table, so a control may be
    // replaced by a subclass without breaking its users.
    QVERIFY2(found.first()->inherits(qPrintable(kind)), found.first()->metaObject()->className());
    QVERIFY(found.first()->isVisible());
}

void TestWindow::dialogIsFramelessWithItsTexts()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The window's type and its hints share one flags value. The mask leaves only the type, since
    // the frameless hint checked above would otherwise make the comparison fail.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    QCOMPARE(dialog.windowTitle(), QString("Vormix Oculus Quest"));
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.findChild<QLabel*>("welcomeLabel")->text(),
             QString("Welcome to Vormix VR Viewer installation manager for Oculus Quest"));
    QCOMPARE(dialog.findChild<QPushButton*>("installPushButton")->text(), QString("Install"));
    QCOMPARE(dialog.findChild<QPushButton*>("uninstallPushButton")->text(), QString("Uninstall"));
    QCOMPARE(dialog.findChild<QLabel*>("installationLabel")->text(), QString("Installation Steps"));
    QCOMPARE(dialog.findChild<QPushButton*>("closePushButton")->text(), QString("Close"));

    auto* header = dialog.findChild<QLabel*>("headerLabel");
    QVERIFY(header->text().isEmpty());
    // QPixmap::size() counts the image's own pixels, not the screen's units, so this expects the
    // header in its single size.
    QCOMPARE(header->pixmap(Qt::ReturnByValue).size(), QSize(492, 148));
}

void TestWindow::pointerShowsWhatCanBeClicked()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    QStringList pointing;
    // All child widgets are asked, not only the known ones, so a new clickable control has to be
    // added to the list below. A widget without a cursor of its own reports its parent's, so a
    // hand set on a container would show up here for its children too.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (widget->cursor().shape() == Qt::PointingHandCursor) {
            pointing << widget->objectName();
        }
    }
    // findChildren() follows the widget tree, whose order is of no interest here; sorting makes
    // the comparison independent of it.
    pointing.sort();
    QCOMPARE(pointing, QStringList({"closePushButton", "installPushButton", "pdfPushButton",
                                    "uninstallPushButton", "youtubePushButton"}));
    for (const char* label : {"headerLabel", "welcomeLabel", "installationLabel"}) {
        QCOMPARE(dialog.findChild<QWidget*>(label)->cursor().shape(), Qt::ArrowCursor);
    }
}

// The log is for reading: keys typed into it change nothing, and start nothing.
void TestWindow::logTakesNoTyping()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    // Keyboard focus takes effect only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    log->setFocus();
    const QString before = log->toPlainText();

    QTest::keyClicks(log, "typed");
    // Backspace, Delete and paste can change a text without typing a character into it, so each is
    // tried separately.
    QTest::keyClick(log, Qt::Key_Backspace);
    QTest::keyClick(log, Qt::Key_Delete);
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(log->toPlainText(), before);
    QCOMPARE(logTexts(&dialog), QStringList{"Starting Vormix Oculus Quest " VORMIX_VERSION});
}

void TestWindow::buttonsSitWhereTheyBelong()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QRect install = dialog.findChild<QWidget*>("installPushButton")->geometry();
    const QRect uninstall = dialog.findChild<QWidget*>("uninstallPushButton")->geometry();
    // QRect::right() is left + width - 1, the last column inside the rectangle, hence the extra -
    // 1 for the gap. A button at 10 that is 100 wide has right() 109; the next one at 140 leaves
    // 140 - 109 - 1 = 30.
    QCOMPARE(uninstall.left() - install.right() - 1, 30);
    const int leftGap = install.left();
    const int rightGap = dialog.width() - uninstall.right() - 1;
    // An odd remainder cannot be halved: 233 free pixels become 116 and 117. One pixel of
    // difference is therefore still centred.
    QVERIFY2(qAbs(leftGap - rightGap) <= 1,
             qPrintable(QString("%1 vs %2").arg(leftGap).arg(rightGap)));

    auto* frame = dialog.findChild<QWidget*>("frame");
    const QRect close = dialog.findChild<QWidget*>("closePushButton")->geometry();
    // geometry() is relative to the parent. The Close button is measured against the footer frame,
    // and the frame in turn against the dialog.
    QCOMPARE(close.right() + 1, frame->width() - 10);
    QCOMPARE(frame->geometry().bottom() + 1, dialog.height());
    QCOMPARE(dialog.findChild<QWidget*>("headerLabel")->geometry().topLeft(), QPoint(0, 0));

    // However the font wraps it, the welcome text is not cut off.
    QCOMPARE(dialog.width(), 492);
    QVERIFY(dialog.height() >= 332);
    auto* welcome = dialog.findChild<QLabel*>("welcomeLabel");
    // heightForWidth() gives the height the wrapped text needs at the label's actual width, which
    // depends on the font of the machine.
    QVERIFY(welcome->height() >= welcome->heightForWidth(welcome->width()));
}

void TestWindow::helpButtonsShowOnlyTheirImage()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    for (const char* name : {"youtubePushButton", "pdfPushButton"}) {
        auto* button = dialog.findChild<QToolButton*>(name);
        // With neither text nor icon set on the button, its picture can only be checked in what
        // the button really draws, so it is grabbed below.
        QVERIFY(button->text().isEmpty());
        QVERIFY(button->icon().isNull());

        // Drawn once, centred and at its own size: the picture's pixels reappear unchanged.
        const QImage picture =
            QImage(QString(":/CVormixOculusQuest/Resources/%1.png")
                       .arg(QString(name) == "pdfPushButton" ? "PDF" : "YouTube"))
                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), QSize(43, 36));
        // Both images are brought to the same format so that their pixel values can be compared
        // directly.
        const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Where the centred picture starts, halves rounded down: in a button of 60 x 50 that is
        // (60 - 43) / 2 = 8 across and (50 - 36) / 2 = 7 down.
        const QPoint origin((shown.width() - 43) / 2, (shown.height() - 36) / 2);
        int opaqueCompared = 0;
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 43; ++x) {
                // Only fully opaque pixels reach the screen unchanged. Partly transparent ones are
                // mixed with the button's background, so their values differ by right.
                if (qAlpha(picture.pixel(x, y)) == 255) {
                    QCOMPARE(shown.pixel(origin + QPoint(x, y)), picture.pixel(x, y));
                    ++opaqueCompared;
                }
            }
        }
        // Guards against passing without having compared anything, as a picture with no opaque
        // pixels would.
        QVERIFY(opaqueCompared > 50);
    }
}

void TestWindow::startupLines_data()
{
    // The content is kept as a plain int, which is what the folder's constructor is given and
    // which needs no metatype of its own.
    QTest::addColumn<int>("content");
    QTest::addColumn<QStringList>("lines");
    // Runs in step with lines: the colour at an index belongs to the line at that index, so a row
    // needs as many of one as of the other.
    QTest::addColumn<QList<QColor>>("colours");

    const QString start = "Starting Vormix Oculus Quest " VORMIX_VERSION;
    QTest::newRow("both present") << int(DeliveredFolder::Both) << QStringList{start}
                                  << QList<QColor>{infoColour};
    QTest::newRow("apk missing") << int(DeliveredFolder::Adb)
                                 << QStringList{start, "Error: Cannot find Vormix VR Viewer APK"}
                                 << QList<QColor>{infoColour, errorColour};
    QTest::newRow("adb missing") << int(DeliveredFolder::Apk)
                                 << QStringList{start, "Error: Cannot find adb"}
                                 << QList<QColor>{infoColour, errorColour};
    // The order counts: adb is reported before the APK.
    QTest::newRow("both missing") << int(DeliveredFolder::Nothing)
                                  << QStringList{start, "Error: Cannot find adb",
                                                 "Error: Cannot find Vormix VR Viewer APK"}
                                  << QList<QColor>{infoColour, errorColour, errorColour};
}

void TestWindow::startupLines()
{
    QFETCH(int, content);
    QFETCH(QStringList, lines);
    QFETCH(QList<QColor>, colours);

    DeliveredFolder folder(content);
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    const QList<LogLine> shown = logLines(&dialog);
    // This comparison comes before the loop because it ends the test when the number of lines
    // differs; after it, shown[i] has its partner in colours[i].
    QCOMPARE(logTexts(&dialog), lines);
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].colour, colours[i]);
    }
    // A missing file is only reported. The controls stay enabled, including the buttons that need
    // that file.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        QVERIFY(widget->isEnabled());
    }
}

void TestWindow::startupDiscoveryWritesNothing_data()
{
    QTest::addColumn<QString>("plan");
    QTest::newRow("headset") << oneHeadsetPlan();
    // Two levels of escapes: a real newline ends a line of the plan, while \\n and \\t reach the
    // plan as written and stand for the characters adb is to print.
    QTest::newRow("no headset") << "run devices\nout=List of devices attached\\n\\n\n";
    QTest::newRow("unauthorised")
        << "run devices\nout=List of devices attached\\nS\\tunauthorized\\n\\n\n";
}

void TestWindow::startupDiscoveryWritesNothing()
{
    QFETCH(QString, plan);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    // Building the dialog alone must not start adb; its first call belongs to the showing of the
    // window.
    QVERIFY2(folder.journal().isEmpty(), "adb waits until the window is shown");
    dialog.show();

    // Exactly one call is expected, "devices" and nothing else. The macro polls while events are
    // processed, since adb runs beside the window.
    QTRY_COMPARE_WITH_TIMEOUT(folder.journal(), QList<QStringList>{{"devices"}}, 30000);
    // Its answer has been read once the buttons could start a flow of their own.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.findChild<AdbSession*>()->isRunning(), 30000);
    // Whatever the answer was, ready, none or unauthorised, the log still holds only the start
    // line.
    QCOMPARE(logTexts(&dialog), QStringList{"Starting Vormix Oculus Quest " VORMIX_VERSION});
}

void TestWindow::helpButtonsOpenTheirAddresses()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    UrlCatcher catcher;
    // Sends https addresses to the catcher's open slot instead of a browser. The handler holds for
    // the whole process and the catcher is local, so it is unset before the first check: a failing
    // check returns from the test at once.
    QDesktopServices::setUrlHandler("https", &catcher, "open");

    auto* youtube = dialog.findChild<QToolButton*>("youtubePushButton");
    auto* pdf = dialog.findChild<QToolButton*>("pdfPushButton");
    youtube->click();
    pdf->click();
    // The second video click comes after the PDF one, to show that a button gives the same address
    // each time, whatever was clicked in between.
    youtube->click();
    QDesktopServices::unsetUrlHandler("https");

    QCOMPARE(catcher.opened.size(), 3);
    QCOMPARE(catcher.opened[0], catcher.opened[2]);
    QCOMPARE(catcher.opened[0].scheme(), QString("https"));
    QVERIFY(catcher.opened[0].isValid());
    QCOMPARE(catcher.opened[1].scheme(), QString("https"));
    // The file name is compared encoded, as it stands in the address.
    QCOMPARE(catcher.opened[1].fileName(QUrl::FullyEncoded),
             QString("How+to+get+Vormix+VR+Viewer+on+your+Oculus+Quest.pdf"));
    QCOMPARE(logTexts(&dialog), QStringList{"Starting Vormix Oculus Quest " VORMIX_VERSION});
    // The window was not shown in this test, so its start-up "devices" call does not come into it:
    // the clicks themselves must leave adb's journal empty.
    QVERIFY(folder.journal().isEmpty());
}

void TestWindow::helpThatCannotOpenGivesItsAddress_data()
{
    QTest::addColumn<QString>("button");
    // Only the beginning of the expected line; the test compares it with startsWith(), as the
    // address goes on after the host.
    QTest::addColumn<QString>("line");
    QTest::newRow("video") << "youtubePushButton"
                           << "Cannot open the installation video: no web browser answered. "
                              "Its address: https://www.youtube.com/";
    QTest::newRow("PDF") << "pdfPushButton"
                         << "Cannot open the PDF guide: no web browser answered. Its address: "
                            "https://www.dropbox.com/";
}

void TestWindow::helpThatCannotOpenGivesItsAddress()
{
    QFETCH(QString, button);
    QFETCH(QString, line);
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;

    // The test platform opens no address at all, as a desktop without a browser.
    dialog.findChild<QToolButton*>(button)->click();
    const QList<LogLine> lines = logLines(&dialog);
    // The start line, then the one about the address that could not be opened.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].text.startsWith(line), qPrintable(lines[1].text));
    QCOMPARE(lines[1].colour, errorColour);
    // The whole address, as the user has to copy it.
    const QUrl address(lines[1].text.mid(lines[1].text.indexOf("https://")));
    QVERIFY(address.isValid());
    QVERIFY(!address.path().isEmpty());
}

void TestWindow::helpPageComesInFrontUntilTheWindowIsUsedAgain()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    // Made as the program makes it.
    CVormixOculusQuest dialog(nullptr, Qt::WindowStaysOnTopHint);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    dialog.findChild<QToolButton*>("pdfPushButton")->click();
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.opened.size(), 1);

    // The flag is kept twice, by the widget and by its native window, and both have to agree. The
    // handle is fetched anew at each call rather than kept.
    const auto onTop = [&] {
        return dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
               dialog.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    };
    // Asked one by one, because !onTop() is already true when only one of the two flags has been
    // cleared.
    QVERIFY(!dialog.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // QWidget::setWindowFlags() hides a window that is showing, so a change made that way without
    // showing it again would be caught here.
    QVERIFY(dialog.isVisible());
    // The page takes the focus; the window comes back on top when the user returns to it.
    QEvent away(QEvent::WindowDeactivate);
    // The events are sent by hand, so the test depends on no window manager. sendEvent() returns
    // after they have been handled, which lets the flags be checked straight away.
    QApplication::sendEvent(&dialog, &away);
    QVERIFY(!onTop());
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &back);
    QVERIFY(onTop());
}

void TestWindow::imagesComeAtTwiceTheSize_data()
{
    QTest::addColumn<QString>("name");
    // The size of the single image; its @2x partner must have exactly twice that each way, so 43 x
    // 36 goes with 86 x 72.
    QTest::addColumn<QSize>("size");
    QTest::newRow("icon") << "Vormix" << QSize(200, 100);
    QTest::newRow("header") << "Header" << QSize(492, 148);
    QTest::newRow("video") << "YouTube" << QSize(43, 36);
    QTest::newRow("PDF") << "PDF" << QSize(43, 36);
    QTest::newRow("installing") << "Installing" << QSize(653, 536);
    QTest::newRow("main") << "Main" << QSize(653, 536);
}

void TestWindow::imagesComeAtTwiceTheSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QString base = ":/CVormixOculusQuest/Resources/" + name;
    // Premultiplied, so that the colour hidden in transparent pixels does not count.
    const QImage single =
        QImage(base + ".png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage doubled =
        QImage(base + "@2x.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(single.size(), size);
    QCOMPARE(doubled.size(), size * 2);
    QVERIFY(QImage(base + "@2x.png").hasAlphaChannel());
    // Drawn anew, not the small one blown up: reduced again, it comes close to the small one,
    // yet it holds detail that the small one has no room for.
    const QImage reduced = doubled.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The fast transformation repeats each pixel as a block of 2 x 2. A doubled image made in just
    // that way would equal this one and leave offFromBlownUp at 0.
    const QImage blownUp = single.scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    qint64 offFromSingle = 0;
    qint64 offFromBlownUp = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Brightness and transparency are both counted, so that a shape with the right greys
            // but a wrong outline is noticed as well.
            offFromSingle += qAbs(qGray(reduced.pixel(x, y)) - qGray(single.pixel(x, y))) +
                             qAbs(qAlpha(reduced.pixel(x, y)) - qAlpha(single.pixel(x, y)));
        }
    }
    for (int y = 0; y < doubled.height(); ++y) {
        for (int x = 0; x < doubled.width(); ++x) {
            offFromBlownUp += qAbs(qGray(doubled.pixel(x, y)) - qGray(blownUp.pixel(x, y)));
        }
    }
    // The mean over all pixels, so the limit means the same for small and large images: at 43 x
    // 36, which is 1548 pixels, the sum has to stay below 12384.
    const qreal perPixel = qreal(offFromSingle) / (size.width() * size.height());
    QVERIFY2(perPixel < 8, qPrintable(QString("%1 grey levels apart").arg(perPixel)));
    // A single pixel that differs from the blown-up image is enough.
    QVERIFY(offFromBlownUp > 0);
}

void TestWindow::imagePathForRatio_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("chosen");
    const QString header = ":/CVormixOculusQuest/Resources/Header.png";
    const QString header2x = ":/CVormixOculusQuest/Resources/Header@2x.png";
    QTest::newRow("1x screen") << header << 1.0 << header;
    // Anything above 1 takes the doubled image, as scaling a larger image down keeps more than
    // scaling the small one up.
    QTest::newRow("150 %") << header << 1.5 << header2x;
    QTest::newRow("200 %") << header << 2.0 << header2x;
    QTest::newRow("300 %") << header << 3.0 << header2x;
    // Where no @2x file exists the path comes back as it was given.
    QTest::newRow("no 2x image") << ":/nothing/here.png" << 2.0 << ":/nothing/here.png";
    // The last dot belongs to the folder here and the file name has no suffix; the path has to
    // come back untouched.
    QTest::newRow("dot in a folder name") << "/some.folder/image" << 2.0 << "/some.folder/image";
}

void TestWindow::imagePathForRatio()
{
    QFETCH(QString, path);
    QFETCH(qreal, ratio);
    // The leading :: is needed: inside the class the bare name means this test slot, which hides
    // the free function.
    QTEST(::imagePathForRatio(path, ratio), "chosen");
    const QPixmap pixmap = loadPixmapForRatio(path, ratio);
    // The rows without an image behind them give a null pixmap, which has no size to check.
    if (!pixmap.isNull()) {
        // The pixmap carries the ratio of the chosen image, not of the screen: 1.5 and 3.0 both
        // give 2.0. Its logical size thus stays the same, 984 x 296 / 2 = 492 x 148.
        QCOMPARE(pixmap.devicePixelRatio(), ratio > 1 ? 2.0 : 1.0);
        QCOMPARE(pixmap.size() / pixmap.devicePixelRatio(), QSize(492, 148));
    }
}

void TestWindow::programFolderThatCannotBeEntered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder name that is not UTF-8") << "not UTF-8";
    QTest::newRow("a path longer than PATH_MAX") << "too long";
}

// Started from another delivered folder's bin/, the program must not use that folder's adb.
void TestWindow::programFolderThatCannotBeEntered()
{
    QFETCH(QString, kind);
    DeliveredFolder other;
    QVERIFY(other.writePlan(oneHeadsetPlan()));
    QVERIFY(other.enter());

    QTemporaryDir scratch;
    // QDir can neither name nor reach what the test makes in it; rm can.
    struct RemoveAll
    {
        QString path;
        // Runs on early returns too, and before scratch is destroyed, as it is declared after it.
        // The path goes to rm as an argument of its own, with no shell in between.
        ~RemoveAll() { QProcess::execute("rm", {"-rf", path}); }
    } removeAll{scratch.path()};
    // The path is kept as raw bytes, since a QString cannot carry a byte that is not valid UTF-8.
    QByteArray folder = QFile::encodeName(scratch.path());
    if (kind == "not UTF-8") {
        // The byte 0xff occurs nowhere in UTF-8. Decoded to a QString and encoded again, the name
        // is no longer the one on disk.
        folder += "/Vormix\xff";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    } else {
        const QByteArray name(200, 'a');
        // An open descriptor on the current folder is the way back from the deep one, as fchdir()
        // needs no path.
        const int back = ::open(".", O_RDONLY | O_DIRECTORY);
        QVERIFY(back >= 0);
        QCOMPARE(::chdir(folder.constData()), 0);
        // The system refuses a path this long in one call, so the folders are made and entered one
        // short name at a time. With PATH_MAX at 4096 and a start of 20 bytes, 201 more per step,
        // the 20th step reaches 4040 and the 21st 4241, where the loop ends.
        while (folder.size() <= PATH_MAX) {
            QCOMPARE(::mkdir(name.constData(), 0700), 0);
            QCOMPARE(::chdir(name.constData()), 0);
            folder += '/' + name;
        }
        // Back to the other folder's bin/, as the case under test is a program started from there.
        QCOMPARE(::fchdir(back), 0);
        ::close(back);
    }
    const QString programPath = QFile::decodeName(folder) + "/VormixOculusQuest";

    // The refusal is remembered beyond this call: the dialog built next reports it in its log.
    QVERIFY(!enterFolderOf(programPath, FAKE_ADB));
    CVormixOculusQuest dialog;
    dialog.show();
    const ClickResult click = clickAndWatch(dialog, other, "installPushButton");
    // Leaves an adb started by mistake a moment to write its journal before that is found empty.
    QTest::qWait(50);

    // The folder's line stands there twice: once from the start, once from the click on Install.
    QCOMPARE(logTexts(&dialog), QStringList({"Starting Vormix Oculus Quest " VORMIX_VERSION,
                                             programFolderLine(), programFolderLine()}));
    QVERIFY2(other.journal().isEmpty(), "no adb of the other folder ran");
}

// Runs after a failed row as well, when the row's own DeliveredFolder is already gone, so the next
// test starts from a folder that exists.
void TestWindow::cleanup()
{
    // The running test program's folder can always be entered; this clears a recorded failure.
    QVERIFY(enterProgramFolder());
}

void TestWindow::headsetTextKeepsTheWindowAsItIs_data()
{
    QTest::addColumn<QString>("model");
    // With no place to wrap, such a name would push the label, and with it the window, wider.
    QTest::newRow("400 characters without a break") << QString(400, QLatin1Char('Q'));
    // This one can wrap, so it would make the label taller instead.
    QTest::newRow("400 characters with breaks") << QString("Quest ").repeated(67);
    // U+202E turns the direction of what follows it, which would also reverse the program's own
    // words after the model.
    QTest::newRow("a right-to-left override") << QStringLiteral("\u202EQuest 2 LAKE");
}

void TestWindow::headsetTextKeepsTheWindowAsItIs()
{
    QFETCH(QString, model);
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize before = dialog.size();
    auto* status = dialog.findChild<LiveStatus*>();
    auto* line = dialog.findChild<QLabel*>("headsetStatusLabel");
    QVERIFY(status && line);

    HeadsetStatus ready;
    ready.kind = HeadsetStatus::Ready;
    ready.serial = "S1";
    ready.detail = "device";
    status->showHeadsetStatus(ready, model);
    // A layout reacts to a new text through posted events. Without handling them first, the sizes
    // below would be those from before the text.
    QApplication::processEvents();

    QCOMPARE(dialog.size(), before);
    // Asked separately, because a window of fixed size keeps its size even when its contents call
    // for more width.
    QCOMPARE(dialog.minimumSizeHint().width() <= before.width(), true);
    for (const char* name : {"installPushButton", "uninstallPushButton", "closePushButton"}) {
        auto* button = dialog.findChild<QPushButton*>(name);
        // The buttons do not all have the dialog as parent, so each is mapped to the dialog's
        // coordinates before it is compared with its area.
        const QRect inWindow(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY2(dialog.rect().contains(inWindow), name);
    }
    // What the line shows reads left to right and ends in the program's own word, or is cut and
    // whole in the tooltip.
    QVERIFY(!line->text().contains(QChar(0x202E)));
    const QString whole = line->toolTip().isEmpty() ? line->text() : line->toolTip();
    QVERIFY2(whole.endsWith(" ready"), qPrintable(whole));
    QVERIFY(line->height() <= line->fontMetrics().lineSpacing() * 2);
}

// Decided once, for the screen and its scale, and told to the window manager as both its least
// and its most size.
void TestWindow::sizeIsFixed()
{
    DeliveredFolder folder;
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize decided = dialog.size();
    QCOMPARE(dialog.minimumSize(), decided);
    QCOMPARE(dialog.maximumSize(), decided);
    QVERIFY(dialog.windowHandle());
    // The native window's limits are the ones handed to the window manager; the widget's own could
    // be right without them.
    QCOMPARE(dialog.windowHandle()->minimumSize(), decided);
    QCOMPARE(dialog.windowHandle()->maximumSize(), decided);

    // The window manager's resize is tried under X with openbox, in test_window_on_screen.sh.
    dialog.resize(decided + QSize(300, 200));
    QApplication::processEvents();
    QCOMPARE(dialog.size(), decided);
}

namespace {

// adb's server as far as the tracking asks it: its version, and the devices it lists now.
class ListingServer : public QObject
{
public:
    ListingServer()
    {
        // No port is named, so the system picks a free one and no running adb server is in the
        // way.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray answer = request.contains("host:version") ? "0029" : listing;
                    // The shape of an adb server's reply: OKAY, the length as four hex digits,
                    // then the content. The version gives "OKAY00040029"; a listing of
                    // "S1\tdevice\n" is 10 bytes and starts with "OKAY000a".
                    socket->write("OKAY" +
                                  QByteArray::number(answer.size(), 16).rightJustified(4, '0') +
                                  answer);
                    // One answer per connection. The socket closes only once the bytes written
                    // have gone out.
                    socket->disconnectFromHost();
                });
            }
        });
        // Points whatever reads this variable to the port above, so the object must exist before
        // the dialog does.
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.serverPort()));
    }
    ~ListingServer() override { qunsetenv("ANDROID_ADB_SERVER_PORT"); }

    // Read anew for each request, so a test can change it at any time and the next answer follows.
    QByteArray listing;

private:
    QTcpServer server;
};

} // namespace

// With a second device the list of them stands where the status line was, with the welcome
// text's room too (the buttons move up into it): the window keeps its size and the log its place. A
// device that leaves keeps its row until the next click, and with one device left the window is as
// it was.
void TestWindow::severalDevicesAreListedInPlaceOfTheStatusLine()
{
    // Declared before the dialog, so the port is set when the dialog starts and unset only after
    // it is gone.
    ListingServer server;
    server.listing = "S1\tdevice\nR58M123\tunauthorized\n";
    DeliveredFolder folder;
    // The first tracking lists both devices, 10 + 21 = 31 bytes, hence 001f. Once the file
    // "unplug" appears it lists S1 alone, 10 bytes or 000a, and ends. It counts for one run
    // (times=1), so the next tracking takes the second entry, which knows only S1 and lasts until
    // the file "release" appears.
    QVERIFY(folder.writePlan(
        "run track-devices\nout=001fS1\\tdevice\\nR58M123\\tunauthorized\\n\n"
        "wait_for_file=unplug\nlate_out=000aS1\\tdevice\\n\ntimes=1\n"
        "run track-devices\nout=000aS1\\tdevice\\n\nwait_for_file=release\n"
        "run devices -l\nout=List of devices attached\\nS1 device product:hollywood "
        "model:Quest_2 device:hollywood transport_id:1\\n\\n\n" +
        oneHeadsetPlan("S1")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize size = dialog.size();
    const auto placeOf = [&dialog](const char* name) {
        auto* widget = dialog.findChild<QWidget*>(name);
        return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
    };
    QStringList names{"headerLabel",
                      "welcomeLabel",
                      "installPushButton",
                      "uninstallPushButton",
                      "liveStatusPanel",
                      "logTextEdit",
                      "frame",
                      "closePushButton"};
    QMap<QString, QRect> before;
    for (const QString& name : names) {
        before[name] = placeOf(qPrintable(name));
    }
    auto* status = dialog.findChild<LiveStatus*>();
    auto* rows = dialog.findChild<HeadsetRows*>();
    QVERIFY(status && rows);
    // Callers read the result with value(), which gives an empty string for a row that is not
    // there yet, so polling can begin before the list is filled.
    const auto states = [rows] {
        QStringList texts;
        // Cut to its column, whole in the tooltip.
        for (QLabel* cell : rows->findChildren<QLabel*>("headsetRowState")) {
            texts << (cell->toolTip().isEmpty() ? cell->text() : cell->toolTip());
        }
        return texts;
    };

    QTRY_VERIFY_WITH_TIMEOUT(status->showsList(), 20000);
    QApplication::processEvents();
    QVERIFY(rows->isVisible());
    QVERIFY(!dialog.findChild<QLabel*>("headsetStatusLabel")->isVisible());
    QVERIFY(!dialog.findChild<QLabel*>("welcomeLabel")->isVisible());
    QCOMPARE(dialog.size(), size);
    for (const char* name : {"headerLabel", "logTextEdit", "frame", "closePushButton"}) {
        QCOMPARE(placeOf(name), before[name]);
    }
    // The button may move up, but not change its size, and it must stay below the header.
    QCOMPARE(placeOf("installPushButton").size(), before["installPushButton"].size());
    QVERIFY(placeOf("installPushButton").top() > before["headerLabel"].bottom());
    // S1's viewer is asked as soon as it is ready; the plan does not answer it.
    QTRY_VERIFY2(states().value(0).startsWith("Ready") &&
                     states().value(1) == "Allow USB debugging inside it",
                 qPrintable(states().join(" / ")));
    QCOMPARE(dialog.findChild<QLabel*>("headsetRowsTitle")->text(), QString("2 devices"));
    // The list's rows within its panel, under the buttons.
    const QRect list = placeOf("headsetRows");
    QVERIFY(placeOf("liveStatusPanel").contains(list));
    QVERIFY(list.top() > placeOf("uninstallPushButton").bottom());
    QVERIFY2(list.bottom() < before["logTextEdit"].top(),
             qPrintable(QString("%1 %2 %3")
                            .arg(list.top())
                            .arg(list.bottom())
                            .arg(before["logTextEdit"].top())));

    // Changed before the unplugging is set off, so that a listing asked for right after it no
    // longer holds the second device.
    server.listing = "S1\tdevice\n";
    // Opening the file for writing creates it, which is all the plan waits for; the temporary
    // QFile closes it again at once.
    QVERIFY(QFile(folder.root() + "/libexec/unplug").open(QIODevice::WriteOnly));
    // The tracking that ended is followed by the next; S1 is ready in it, its viewer asked now
    // that it is the one ready headset.
    QTRY_VERIFY2_WITH_TIMEOUT(states().value(0).startsWith("Ready") &&
                                  states().value(1) == "Unplugged",
                              qPrintable(states().join(" / ")), 20000);
    QCOMPARE(dialog.findChild<QLabel*>("headsetRowsTitle")->text(),
             QString("2 devices, 1 unplugged"));
    QVERIFY(status->showsList());

    // The click lets the row go: one device, and the window as it was.
    clickAndWatch(dialog, folder, "installPushButton");
    QVERIFY(!status->showsList());
    QApplication::processEvents();
    QVERIFY(dialog.findChild<QLabel*>("headsetStatusLabel")->isVisible());
    for (const QString& name : names) {
        QCOMPARE(placeOf(qPrintable(name)), before[name]);
    }
    // Lets the second tracking of the plan come to its end.
    QVERIFY(QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly));
}

// Makes the main() with its QApplication. The moc file is included after it because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
