// How a person works the window: keys, the visible focus, dragging it, and closing it mid-flow.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "focusring.h"
#include "logview.h"
#include "urlcatcher.h"
#include "windowclose.h"
#include "windowdrag.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

const QString noHeadset = "run devices\nout=List of devices attached\\n\\n\n";
const QString viewerListed =
    "run -s S1 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n";
const QStringList tabOrder{"uninstallPushButton", "logTextEdit",     "youtubePushButton",
                           "pdfPushButton",       "closePushButton", "installPushButton"};

QWidget* child(QWidget& dialog, const QString& name)
{
    return dialog.findChild<QWidget*>(name);
}

QString ringed(QWidget& dialog)
{
    QWidget* control = dialog.findChild<FocusRing*>()->ringedControl();
    return control ? control->objectName() : QString();
}

} // namespace

class TestInteraction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tabVisitsEveryControlWithAVisibleRing();
    void ringOnlyForKeyboardFocus();
    void keyOnFocusedControl_data();
    void keyOnFocusedControl();
    void controlsAreNamedAndExplained_data();
    void controlsAreNamedAndExplained();
    void dragMovesTheWindow_data();
    void dragMovesTheWindow();
    void topKeptOnScreen_data();
    void topKeptOnScreen();
    void escapeAndCloseWaitForTheVerdict_data();
    void escapeAndCloseWaitForTheVerdict();
    void closeDuringTheQuestionCancelsIt();
    void escapeAfterTheQuestion_data();
    void escapeAfterTheQuestion();

private:
    DeliveredFolder* folder = nullptr;
    CVormixOculusQuest* dialog = nullptr;
    UrlCatcher catcher;
};

void TestInteraction::init()
{
    folder = new DeliveredFolder;
    QVERIFY(folder->writePlan(noHeadset));
    QVERIFY(folder->enter());
    dialog = new CVormixOculusQuest;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QVERIFY(wakeUpEnded(*dialog));
    catcher.opened.clear();
    QDesktopServices::setUrlHandler("https", &catcher, "open");
}

void TestInteraction::cleanup()
{
    QDesktopServices::unsetUrlHandler("https");
    delete dialog;
    delete folder;
}

void TestInteraction::tabVisitsEveryControlWithAVisibleRing()
{
    QCOMPARE(dialog->focusWidget(), child(*dialog, "installPushButton"));
    for (const QString& name : tabOrder) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget()->objectName(), name);
        QCOMPARE(ringed(*dialog), name);
        // Around the control, or inside the log, which spans the window.
        auto* ring = dialog->findChild<FocusRing*>();
        const QRect control(child(*dialog, name)->mapTo(dialog, QPoint(0, 0)),
                            child(*dialog, name)->size());
        QVERIFY(ring->geometry().contains(control) || control.contains(ring->geometry()));
        QVERIFY(ring->isVisible());
    }
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab);
    QCOMPARE(ringed(*dialog), QString("closePushButton"));
}

void TestInteraction::ringOnlyForKeyboardFocus()
{
    // Install holds the focus from the start, untouched by the user.
    QCOMPARE(ringed(*dialog), QString());

    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    QCOMPARE(ringed(*dialog), QString("uninstallPushButton"));

    // A mouse click takes the ring away, also from the control that keeps the focus.
    QTest::mouseClick(child(*dialog, "logTextEdit")->findChild<QWidget*>("qt_scrollarea_viewport"),
                      Qt::LeftButton);
    QCOMPARE(dialog->focusWidget()->objectName(), QString("logTextEdit"));
    QCOMPARE(ringed(*dialog), QString());

    // A key on the focused control shows where it acts.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Down);
    QCOMPARE(ringed(*dialog), QString("logTextEdit"));
}

void TestInteraction::keyOnFocusedControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    // What followed: adb runs, pages opened, log lines.
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("lines");

    QTest::newRow("Enter on Install") << "installPushButton" << int(Qt::Key_Return) << 1 << "" << 1;
    QTest::newRow("keypad Enter on Uninstall")
        << "uninstallPushButton" << int(Qt::Key_Enter) << 1 << "" << 1;
    QTest::newRow("Enter on the log") << "logTextEdit" << int(Qt::Key_Return) << 0 << "" << 0;
    QTest::newRow("Enter on the video")
        << "youtubePushButton" << int(Qt::Key_Return) << 0 << "youtube" << 0;
    QTest::newRow("Enter on the PDF") << "pdfPushButton" << int(Qt::Key_Return) << 0 << ".pdf" << 0;
    QTest::newRow("Space on the PDF") << "pdfPushButton" << int(Qt::Key_Space) << 0 << ".pdf" << 0;
}

void TestInteraction::keyOnFocusedControl()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, runs);
    QFETCH(QString, page);
    QFETCH(int, lines);

    QWidget* focused = child(*dialog, control);
    focused->setFocus(Qt::TabFocusReason);
    const int runsBefore = folder->journal().size();
    const int linesBefore = logTexts(dialog).size();
    QTest::keyClick(focused, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QVERIFY(flowEnded(*dialog));

    QCOMPARE(folder->journal().size() - runsBefore, runs);
    QCOMPARE(logTexts(dialog).size() - linesBefore, lines);
    if (page.isEmpty()) {
        QCOMPARE(catcher.opened.size(), 0);
    } else {
        QCOMPARE(catcher.opened.size(), 1);
        QVERIFY2(catcher.opened[0].toString().contains(page),
                 qPrintable(catcher.opened[0].toString()));
    }
}

void TestInteraction::controlsAreNamedAndExplained_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");

    QTest::newRow("Install") << "installPushButton"
                             << "Install"
                             << "Install";
    QTest::newRow("Uninstall") << "uninstallPushButton"
                               << "Uninstall"
                               << "Remove";
    QTest::newRow("log") << "logTextEdit"
                         << "Activity log"
                         << "newest";
    QTest::newRow("video") << "youtubePushButton"
                           << "Installation video"
                           << "video";
    QTest::newRow("PDF") << "pdfPushButton"
                         << "PDF guide"
                         << "PDF guide";
    QTest::newRow("Close") << "closePushButton"
                           << "Close"
                           << "Quit";
}

void TestInteraction::controlsAreNamedAndExplained()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, tip);

    // What a screen reader announces, taken from the accessibility interface it reads.
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(child(*dialog, control));
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QVERIFY2(child(*dialog, control)->toolTip().contains(tip),
             qPrintable(child(*dialog, control)->toolTip()));
}

void TestInteraction::dragMovesTheWindow_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("upPastTheTop");

    QTest::newRow("header") << "headerLabel" << true << false;
    QTest::newRow("welcome text") << "welcomeLabel" << true << false;
    QTest::newRow("footer label") << "installationLabel" << true << false;
    QTest::newRow("footer") << "frame" << true << false;
    QTest::newRow("status line") << "headsetStatusLabel" << true << false;
    QTest::newRow("status row") << "liveStatusPanel" << true << false;
    QTest::newRow("log") << "qt_scrollarea_viewport" << false << false;
    QTest::newRow("Install") << "installPushButton" << false << false;
    // Its top, where the header is its handle, stays on the screen.
    QTest::newRow("header, up past the screen's top") << "headerLabel" << true << true;
}

void TestInteraction::dragMovesTheWindow()
{
    QFETCH(QString, pressed);
    QFETCH(bool, moves);
    QFETCH(bool, upPastTheTop);

    // The test platform has no window manager to move it, so this is the move by hand.
    QWidget* target = child(*dialog, pressed);
    const QPoint start = dialog->pos();
    const QPoint local(5, 5);
    const QPoint global = target->mapToGlobal(local);
    const int screenTop = dialog->screen()->availableGeometry().top();
    const QPoint delta(37, upPastTheTop ? screenTop - start.y() - 300 : 21);
    // As the window system sends them: the point in the widget, in the window and on the screen.
    const auto event = [&](QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                           Qt::MouseButtons buttons) {
        return QMouseEvent(type, target->mapFromGlobal(at), dialog->mapFromGlobal(at), at, button,
                           buttons, Qt::NoModifier);
    };
    QMouseEvent press = event(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(target, &press);
    for (int step = 1; step <= 3; ++step) {
        const QPoint at = global + delta * step / 3;
        QMouseEvent move = event(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        QApplication::sendEvent(target, &move);
    }
    QMouseEvent release =
        event(QEvent::MouseButtonRelease, global + delta, Qt::LeftButton, Qt::NoButton);
    QApplication::sendEvent(target, &release);
    // A move after the release is no drag.
    QMouseEvent after = event(QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton);
    QApplication::sendEvent(target, &after);

    const QPoint expected = upPastTheTop ? QPoint(start.x() + delta.x(), screenTop) : start + delta;
    QCOMPARE(dialog->pos(), moves ? expected : start);
}

void TestInteraction::topKeptOnScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QPoint>("kept");
    const QSize window(492, 545);
    const QRect screen(0, 0, 1920, 1080);
    const QRect belowPanel(0, 30, 1920, 1050);
    QTest::newRow("on the screen")
        << QRect(QPoint(100, 200), window) << QList<QRect>{screen} << QPoint(100, 200);
    QTest::newRow("at its top") << QRect(QPoint(100, 0), window) << QList<QRect>{screen}
                                << QPoint(100, 0);
    QTest::newRow("above it") << QRect(QPoint(100, -60), window) << QList<QRect>{screen}
                              << QPoint(100, 0);
    QTest::newRow("over a panel at the top")
        << QRect(QPoint(100, 10), window) << QList<QRect>{belowPanel} << QPoint(100, 30);
    QTest::newRow("far off to the left, above")
        << QRect(QPoint(-400, -60), window) << QList<QRect>{screen} << QPoint(-400, 0);
    QTest::newRow("low, mostly off the bottom")
        << QRect(QPoint(100, 1000), window) << QList<QRect>{screen} << QPoint(100, 1000);
    const QList<QRect> sideBySide{QRect(0, 0, 1920, 1080), QRect(1920, 200, 1280, 1024)};
    QTest::newRow("on the right screen, above its top")
        << QRect(QPoint(2200, 100), window) << sideBySide << QPoint(2200, 200);
    QTest::newRow("its middle on the left screen, above the right one's top")
        << QRect(QPoint(1600, 100), window) << sideBySide << QPoint(1600, 100);
    const QList<QRect> stacked{QRect(0, -1080, 1920, 1080), QRect(0, 0, 1920, 1080)};
    QTest::newRow("onto the screen above")
        << QRect(QPoint(100, -300), window) << stacked << QPoint(100, -300);
    QTest::newRow("above the screen above")
        << QRect(QPoint(100, -1200), window) << stacked << QPoint(100, -1080);
}

void TestInteraction::topKeptOnScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QList<QRect>, areas);
    QTEST(::topKeptOnScreen(frame, areas), "kept");
}

void TestInteraction::escapeAndCloseWaitForTheVerdict_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("window manager's close") << false;
}

// During a run the window stays and says why, and closes by itself once the verdict is in.
void TestInteraction::escapeAndCloseWaitForTheVerdict()
{
    QFETCH(bool, byEscape);
    QVERIFY(folder->writePlan(oneHeadsetPlan("S1") +
                              "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    const auto askToClose = [&] {
        if (byEscape) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        } else {
            dialog->close();
        }
    };
    auto* row = dialog->findChild<QLabel*>("runProgressLabel");

    // Timers fire only while the click waits for adb; this one acts once adb is installing.
    bool askedDuringWait = false;
    QString rowAfterAsking;
    QTimer during;
    during.setInterval(20);
    connect(&during, &QTimer::timeout, this, [&] {
        if (askedDuringWait || folder->journal().size() < 3) {
            return;
        }
        askedDuringWait = true;
        askToClose();
        QVERIFY(dialog->isVisible());
        rowAfterAsking = row->isVisible() ? row->text() : QString();
        QFile release(folder->root() + "/libexec/release");
        QVERIFY(release.open(QIODevice::WriteOnly));
    });
    during.start();
    child(*dialog, "installPushButton")->setFocus();
    static_cast<QPushButton*>(child(*dialog, "installPushButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(dialog).last().startsWith("Package installed successfully!"),
                             30000);
    during.stop();

    QVERIFY(askedDuringWait);
    QVERIFY2(rowAfterAsking.startsWith("Closing once the outcome is in the log ... 0:0"),
             qPrintable(rowAfterAsking));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 30000);
}

// The window manager's close while the question before Uninstall asks: the question is
// cancelled, nothing is removed, and the window closes with that verdict.
void TestInteraction::closeDuringTheQuestionCancelsIt()
{
    QVERIFY(folder->writePlan(oneHeadsetPlan("S1") + viewerListed));
    bool closedWhileAsking = false;
    QTimer::singleShot(0, dialog, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(child(*dialog, "removalQuestion")->isVisible(), 30000);
        dialog->close();
        closedWhileAsking = !child(*dialog, "removalQuestion")->isVisible();
        if (!closedWhileAsking) {
            // Answered here, so that the click ends and the test fails below.
            child(*dialog, "cancelRemovalPushButton")->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
    });
    static_cast<QPushButton*>(child(*dialog, "uninstallPushButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(logTexts(dialog).last(),
                              QString("Uninstall cancelled: nothing was removed from the headset."),
                              30000);
    QVERIFY(closedWhileAsking);
    for (const QStringList& run : folder->journal()) {
        QVERIFY2(!run.contains("rm") && !run.contains("uninstall"), qPrintable(run.join(' ')));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 30000);
}

void TestInteraction::escapeAfterTheQuestion_data()
{
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<bool>("repeated");
    QTest::addColumn<bool>("closes");
    QTest::newRow("within the half second after the question") << 3600000 << false << false;
    QTest::newRow("the key held down, later") << 0 << true << false;
    QTest::newRow("a new Escape after the half second") << 0 << false << true;
}

// Escape cancels the question; a second Escape a moment later is still the question's and does
// not close the program, its log and its report with it.
void TestInteraction::escapeAfterTheQuestion()
{
    QFETCH(int, quietMs);
    QFETCH(bool, repeated);
    QFETCH(bool, closes);
    dialog->findChild<WindowClose*>()->setEscapeAfterQuestion(quietMs);
    QVERIFY(folder->writePlan(oneHeadsetPlan("S1") + viewerListed));
    QTimer::singleShot(0, dialog, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(child(*dialog, "removalQuestion")->isVisible(), 30000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    child(*dialog, "uninstallPushButton")->setFocus();
    static_cast<QPushButton*>(child(*dialog, "uninstallPushButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(logTexts(dialog).last(),
                              QString("Uninstall cancelled: nothing was removed from the headset."),
                              30000);
    QVERIFY(dialog->isVisible());

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), repeated);
    QApplication::sendEvent(dialog->focusWidget(), &press);
    QCOMPARE(dialog->isVisible(), !closes);
}

QTEST_MAIN(TestInteraction)
#include "test_interaction.moc"
