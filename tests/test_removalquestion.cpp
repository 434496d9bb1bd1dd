// The question before Uninstall: what keys answer it, that the focus never leaves it, that it
// stands over the whole window at every size, that it names its headset and follows it.
#include "outsidetext.h"
#include "removalquestion.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

Q_DECLARE_METATYPE(HeadsetStatus)

namespace {

// A window as the program's: controls before and after the question in the chain of focus, a
// Close button among them.
struct Window
{
    Window()
    {
        auto* column = new QVBoxLayout(&widget);
        column->addWidget(uninstall);
        column->addWidget(log);
        column->addWidget(close);
        widget.resize(480, 520);
        question = new RemovalQuestion(&widget);
        widget.show();
    }

    QWidget widget;
    QPushButton* uninstall = new QPushButton(QStringLiteral("Uninstall"));
    QTextEdit* log = new QTextEdit;
    QPushButton* close = new QPushButton(QStringLiteral("Close"));
    RemovalQuestion* question = nullptr;
};

HeadsetStatus status(HeadsetStatus::Kind kind, const QString& serial)
{
    HeadsetStatus made;
    made.kind = kind;
    made.serial = serial;
    return made;
}

QRect inWindow(QWidget* control)
{
    return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size());
}

} // namespace

class TestRemovalQuestion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<HeadsetStatus>(); }
    void keysAnswer_data();
    void keysAnswer();
    void focusStaysOnTheAnswers_data();
    void focusStaysOnTheAnswers();
    void escapeCancelsWithTheFocusNowhere();
    void coversTheWindowAtEverySize_data();
    void coversTheWindowAtEverySize();
    void namesItsHeadsetWithoutChangingShape_data();
    void namesItsHeadsetWithoutChangingShape();
    void followsItsHeadset_data();
    void followsItsHeadset();
    void followsItsHeadsetAmongOthers_data();
    void followsItsHeadsetAmongOthers();
    void namesSeveralHeadsets_data();
    void namesSeveralHeadsets();
};

void TestRemovalQuestion::keysAnswer_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("removeIt");
    QTest::newRow("Escape") << QList<int>{Qt::Key_Escape} << false;
    QTest::newRow("Enter on the default") << QList<int>{Qt::Key_Return} << false;
    QTest::newRow("Space on the default") << QList<int>{Qt::Key_Space} << false;
    QTest::newRow("Tab, Space") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << true;
    QTest::newRow("Tab, Enter") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << true;
    QTest::newRow("Tab, Escape") << QList<int>{Qt::Key_Tab, Qt::Key_Escape} << false;
    QTest::newRow("Tab twice stays inside")
        << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << false;
    QTest::newRow("Backtab, Space") << QList<int>{Qt::Key_Backtab, Qt::Key_Space} << true;
    QTest::newRow("Right, Space") << QList<int>{Qt::Key_Right, Qt::Key_Space} << true;
    QTest::newRow("Down, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Return} << true;
    // Left from Cancel once reached the window's Close button, and Space ended the program.
    QTest::newRow("Left from Cancel, Space") << QList<int>{Qt::Key_Left, Qt::Key_Space} << false;
    QTest::newRow("Up from Cancel, Space") << QList<int>{Qt::Key_Up, Qt::Key_Space} << false;
    QTest::newRow("Right, Left, Space")
        << QList<int>{Qt::Key_Right, Qt::Key_Left, Qt::Key_Space} << false;
    QTest::newRow("Right past Remove, Space")
        << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Space} << true;
}

void TestRemovalQuestion::keysAnswer()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, removeIt);

    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    window.uninstall->setFocus();
    QSignalSpy answers(window.question, &RemovalQuestion::answered);
    QSignalSpy closes(window.close, &QPushButton::clicked);

    window.question->ask(QStringLiteral("1WMHH812345678"), QStringLiteral("Quest 2"));
    QCOMPARE(QApplication::focusWidget(), window.question->cancelButton());
    for (const int key : keys) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
    }
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), removeIt);
    QCOMPARE(closes.count(), 0);
    QVERIFY(!window.question->isAsking());
    QCOMPARE(QApplication::focusWidget(), window.uninstall);
}

void TestRemovalQuestion::focusStaysOnTheAnswers_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
    QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier);
    QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier);
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier);
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier);
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier);
    QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier);
    QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier);
}

// Pressed over and over from either answer, no key takes the focus to a control underneath; nor
// does the program when it gives the focus to one.
void TestRemovalQuestion::focusStaysOnTheAnswers()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    window.close->setFocus();
    window.question->ask(QStringLiteral("S1"), QString());
    const QList<QWidget*> answers{window.question->cancelButton(), window.question->removeButton()};
    for (QWidget* start : answers) {
        start->setFocus();
        for (int press = 0; press < 6; ++press) {
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key),
                            Qt::KeyboardModifiers(modifiers));
            QVERIFY2(answers.contains(QApplication::focusWidget()),
                     qPrintable(QApplication::focusWidget()
                                    ? QApplication::focusWidget()->objectName() +
                                          QApplication::focusWidget()->metaObject()->className()
                                    : QStringLiteral("no focus")));
        }
    }
    window.question->removeButton()->setFocus();
    window.close->setFocus();
    QCOMPARE(QApplication::focusWidget(), window.question->removeButton());
    window.log->setFocus();
    QCOMPARE(QApplication::focusWidget(), window.question->removeButton());
    QVERIFY(window.question->isAsking());
}

void TestRemovalQuestion::escapeCancelsWithTheFocusNowhere()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    QSignalSpy answers(window.question, &RemovalQuestion::answered);
    window.question->ask(QStringLiteral("S1"), QString());
    window.question->cancelButton()->clearFocus();
    QTest::keyClick(&window.widget, Qt::Key_Escape);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), false);
}

void TestRemovalQuestion::coversTheWindowAtEverySize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as asked") << QSize(492, 556);
    QTest::newRow("taller and wider") << QSize(984, 1090);
    QTest::newRow("wider only") << QSize(900, 556);
    QTest::newRow("smaller") << QSize(400, 420);
}

void TestRemovalQuestion::coversTheWindowAtEverySize()
{
    QFETCH(QSize, size);
    Window window;
    window.widget.resize(492, 556);
    QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
    QSignalSpy answers(window.question, &RemovalQuestion::answered);

    window.question->ask(QStringLiteral("S1"), QString());
    window.widget.resize(size);
    QTRY_COMPARE(window.widget.size(), size);
    QCOMPARE(window.question->geometry(), window.widget.rect());
    // The controls underneath, the corners too, are under the question.
    for (const QPoint& at : {inWindow(window.close).center(), inWindow(window.log).center(),
                             QPoint(size.width() - 1, size.height() - 1), QPoint(0, 0)}) {
        QWidget* hit = window.widget.childAt(at);
        QVERIFY2(hit == window.question || window.question->isAncestorOf(hit),
                 qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }
    QTest::mouseClick(window.question->removeButton(), Qt::LeftButton);
    QTest::mouseClick(window.question->removeButton(), Qt::LeftButton);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), true);
}

void TestRemovalQuestion::namesItsHeadsetWithoutChangingShape_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("named");
    const QString shortSerial = isolated(QStringLiteral("1WMH") + QChar(0x2026) + "78");
    QTest::newRow("model and shortened serial")
        << "1WMHH812345678"
        << "Quest 2"
        << "Headset: " + isolated("Quest 2") + ", serial " + shortSerial;
    QTest::newRow("no model") << "1WMHH812345678"
                              << ""
                              << "Headset: serial " + shortSerial;
    QTest::newRow("no serial, no model") << ""
                                         << ""
                                         << "Headset: unknown";
    QTest::newRow("a short serial stays whole")
        << "S1"
        << "Quest 2"
        << "Headset: " + isolated("Quest 2") + ", serial " + isolated("S1");
    const QString hebrew = QString::fromUtf8("\xd7\xa7\xd7\x95\xd7\x95\xd7\xa1\xd7\x98");
    QTest::newRow("right-to-left, with an override")
        << "1WMHH812345678" << hebrew + QChar(0x202E) + "2"
        << "Headset: " + isolated(hebrew + "2") + ", serial " + shortSerial;
    QTest::newRow("lines and blanks")
        << "S1"
        << "Quest\n\n  2"
        << "Headset: " + isolated("Quest 2") + ", serial " + isolated("S1");
    // Too long for the line: elided, so the checks below are the ones that tell.
    QTest::newRow("a long model in one word") << "1WMHH812345678" << QString(3000, 'Q') << "";
    QTest::newRow("a long model in words")
        << "1WMHH812345678" << QString("Quest ").repeated(400) << "";
}

// Whatever the headset calls itself, the question keeps its size and its controls' places, and
// the name stays on its line: the serial is never cut off.
void TestRemovalQuestion::namesItsHeadsetWithoutChangingShape()
{
    QFETCH(QString, serial);
    QFETCH(QString, model);
    QFETCH(QString, named);

    Window reference;
    QVERIFY(QTest::qWaitForWindowExposed(&reference.widget));
    reference.question->ask(QStringLiteral("S1"), QStringLiteral("Quest 2"));
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
    window.question->ask(serial, model);

    auto* label = window.question->findChild<QLabel*>(QStringLiteral("removalHeadsetLabel"));
    QVERIFY(label);
    const QString shown = label->text();
    if (!named.isEmpty()) {
        QCOMPARE(shown, named);
    } else {
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.endsWith(", serial " + isolated(QStringLiteral("1WMH") + QChar(0x2026) +
                                                       QStringLiteral("78"))),
                 qPrintable(shown));
        QVERIFY(label->toolTip().contains(model.simplified()));
    }
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QCOMPARE(label->height(),
             reference.question->findChild<QLabel*>("removalHeadsetLabel")->height());
    QCOMPARE(window.question->geometry(), window.widget.rect());
    QVERIFY(window.question->minimumSizeHint().width() <= window.widget.width());
    for (const char* name : {"cancelRemovalPushButton", "removeViewerPushButton"}) {
        QCOMPARE(inWindow(window.question->findChild<QWidget*>(name)),
                 inWindow(reference.question->findChild<QWidget*>(name)));
    }
    for (QWidget* part : window.question->findChildren<QWidget*>()) {
        QVERIFY2(window.question->rect().contains(QRect(part->pos(), part->size())),
                 qPrintable(part->objectName()));
    }
}

void TestRemovalQuestion::followsItsHeadset_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<HeadsetStatus>("now");
    QTest::addColumn<bool>("withdrawn");
    QTest::newRow("the same headset, still ready")
        << "S1" << status(HeadsetStatus::Ready, "S1") << false;
    QTest::newRow("another headset in its place")
        << "S1" << status(HeadsetStatus::Ready, "S2") << true;
    QTest::newRow("unplugged") << "S1" << status(HeadsetStatus::NoHeadset, "") << true;
    QTest::newRow("offline") << "S1" << status(HeadsetStatus::Offline, "S1") << true;
    QTest::newRow("asking for authorisation")
        << "S1" << status(HeadsetStatus::WaitingForAuthorisation, "S1") << true;
    QTest::newRow("another device beside it")
        << "S1" << status(HeadsetStatus::SeveralDevices, "") << true;
    QTest::newRow("adb not answering, which says nothing of it")
        << "S1" << status(HeadsetStatus::AdbNotWorking, "") << false;
    // The tracker had not listed it ready when the question came.
    QTest::newRow("asked unnamed, then ready") << "" << status(HeadsetStatus::Ready, "S2") << false;
    QTest::newRow("asked unnamed, then unplugged")
        << "" << status(HeadsetStatus::NoHeadset, "") << true;
}

void TestRemovalQuestion::followsItsHeadset()
{
    QFETCH(QString, asked);
    QFETCH(HeadsetStatus, now);
    QFETCH(bool, withdrawn);

    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    window.uninstall->setFocus();
    QSignalSpy answers(window.question, &RemovalQuestion::answered);
    QSignalSpy withdrawals(window.question, &RemovalQuestion::withdrawn);
    // Not asking: nothing to close.
    window.question->follow(status(HeadsetStatus::NoHeadset, ""), QString());
    QCOMPARE(withdrawals.count(), 0);

    window.question->ask(asked, QString());
    window.question->follow(now, QStringLiteral("Quest 3"));
    QCOMPARE(answers.count(), 0);
    QCOMPARE(withdrawals.count(), withdrawn ? 1 : 0);
    QCOMPARE(window.question->isAsking(), !withdrawn);
    if (withdrawn) {
        QCOMPARE(withdrawals.first().first().value<HeadsetStatus>(), now);
        QCOMPARE(QApplication::focusWidget(), window.uninstall);
        // Closed once: a later word about the headsets is not news to it.
        window.question->follow(status(HeadsetStatus::NoHeadset, ""), QString());
        QCOMPARE(withdrawals.count(), 1);
    } else if (now.kind == HeadsetStatus::Ready) {
        // The model, known now, is named, with the serial.
        const QString named = window.question->findChild<QLabel*>("removalHeadsetLabel")->text();
        QCOMPARE(named, "Headset: " + isolated("Quest 3") + ", serial " + isolated(now.serial));
        // The headset it took is the one it follows.
        window.question->follow(status(HeadsetStatus::Ready, "S3"), QString());
        QCOMPARE(withdrawals.count(), 1);
    }
}

namespace {

// Several devices listed, each "SERIAL" ready or "SERIAL=STATE".
HeadsetStatus headsets(const QStringList& devices)
{
    HeadsetStatus made;
    made.kind = HeadsetStatus::Headsets;
    for (const QString& device : devices) {
        made.devices.append({device.section('=', 0, 0),
                             device.section('=', 1, 1).isEmpty() ? QStringLiteral("device")
                                                                 : device.section('=', 1, 1),
                             QString(), QString()});
    }
    return made;
}

} // namespace

void TestRemovalQuestion::followsItsHeadsetAmongOthers_data()
{
    QTest::addColumn<HeadsetStatus>("now");
    QTest::addColumn<bool>("withdrawn");
    QTest::newRow("another device joins") << headsets({"S1", "S2", "P1"}) << false;
    QTest::newRow("another device goes offline") << headsets({"S1", "S2=offline"}) << false;
    QTest::newRow("the others leave") << status(HeadsetStatus::Ready, "S1") << false;
    QTest::newRow("adb not answering") << status(HeadsetStatus::AdbNotWorking, "") << false;
    QTest::newRow("it goes offline among them") << headsets({"S1=offline", "S2"}) << true;
    QTest::newRow("it leaves, two stay") << headsets({"S2", "S3"}) << true;
    QTest::newRow("it leaves, one stays") << status(HeadsetStatus::Ready, "S2") << true;
    QTest::newRow("all leave") << status(HeadsetStatus::NoHeadset, "") << true;
}

// A run given its headset among several devices: only that headset's leaving closes the
// question, whatever the devices beside it do.
void TestRemovalQuestion::followsItsHeadsetAmongOthers()
{
    QFETCH(HeadsetStatus, now);
    QFETCH(bool, withdrawn);
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
    QSignalSpy withdrawals(window.question, &RemovalQuestion::withdrawn);
    window.question->ask("S1", "Quest 2", true);
    window.question->follow(headsets({"S1", "S2"}), QString());
    QCOMPARE(withdrawals.count(), 0);
    window.question->follow(now, QString());
    QCOMPARE(withdrawals.count(), withdrawn ? 1 : 0);
    QCOMPARE(window.question->isAsking(), !withdrawn);
}

void TestRemovalQuestion::namesSeveralHeadsets_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("more");
    QTest::newRow("two") << 2 << "Remove the Vormix VR Viewer from 2 headsets?"
                         << "";
    QTest::newRow("as many as it names") << 5 << "Remove the Vormix VR Viewer from 5 headsets?"
                                         << "";
    QTest::newRow("one more") << 6 << "Remove the Vormix VR Viewer from 6 headsets?"
                              << "and 1 more";
    QTest::newRow("twenty") << 20 << "Remove the Vormix VR Viewer from 20 headsets?"
                            << "and 15 more";
}

// The question for several says how many and names them, one a line, a long model elided and
// the serial whole, the rest counted; the panel keeps its answers where the question for one
// has them. It follows its headsets through rename(), not the tracker's status; asked for one
// again, it reads as for one.
void TestRemovalQuestion::namesSeveralHeadsets()
{
    QFETCH(int, count);
    QFETCH(QString, more);
    Window reference;
    QVERIFY(QTest::qWaitForWindowExposed(&reference.widget));
    reference.question->ask("S1", "Quest 2");
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
    QList<QuestionHeadset> asked;
    for (int i = 0; i < count; ++i) {
        asked.append({QString("1WMHH8123456%1").arg(i, 2, 10, QChar('0')),
                      i == 0 ? QString(500, 'Q') : QString("Quest %1").arg(i)});
    }
    window.question->askSeveral(asked);
    QVERIFY(window.question->isAsking());

    QStringList texts;
    for (QLabel* label : window.question->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    QFETCH(QString, headline);
    QVERIFY2(texts.contains(headline), qPrintable(texts.join('\n')));
    QVERIFY(!window.question->findChild<QLabel*>("removalHeadsetLabel")->isVisible());
    QStringList lines;
    for (QLabel* line : window.question->findChildren<QLabel*>("removalListedHeadsetLabel")) {
        if (line->isVisible()) {
            lines << line->text();
            QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <=
                    line->contentsRect().width());
        }
    }
    QCOMPARE(lines.size(), qMin(count, int(RemovalQuestion::namedAtMost)));
    QVERIFY2(lines[0].contains(QChar(0x2026)) &&
                 lines[0].endsWith(", serial " + isolated("1WMH\u202600")),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], isolated("Quest 1") + ", serial " + isolated("1WMH\u202601"));
    auto* moreLabel = window.question->findChild<QLabel*>("removalMoreHeadsetsLabel");
    QCOMPARE(moreLabel->isVisible() ? moreLabel->text() : QString(), more);
    for (const char* name : {"cancelRemovalPushButton", "removeViewerPushButton"}) {
        auto* button = window.question->findChild<QWidget*>(name);
        QVERIFY(window.question->rect().contains(QRect(button->pos(), button->size())));
        QCOMPARE(button->size(), reference.question->findChild<QWidget*>(name)->size());
    }
    QCOMPARE(window.question->geometry(), window.widget.rect());

    // The tracker's word changes nothing; the installer's list does.
    QSignalSpy withdrawals(window.question, &RemovalQuestion::withdrawn);
    window.question->follow(status(HeadsetStatus::NoHeadset, ""), QString());
    QCOMPARE(withdrawals.count(), 0);
    window.question->rename(asked.mid(1, 1));
    bool renamed = false;
    for (QLabel* label : window.question->findChildren<QLabel*>()) {
        renamed = renamed || (label->isVisible() &&
                              label->text() == "Remove the Vormix VR Viewer from 1 headset?");
    }
    QVERIFY(renamed);
    QVERIFY(window.question->isAsking());
    lines.clear();
    for (QLabel* line : window.question->findChildren<QLabel*>("removalListedHeadsetLabel")) {
        if (line->isVisible()) {
            lines << line->text();
        }
    }
    QCOMPARE(lines, QStringList{isolated("Quest 1") + ", serial " + isolated("1WMH\u202601")});
    QVERIFY(!moreLabel->isVisible());

    window.question->cancel();
    window.question->ask("S1", "Quest 2");
    QVERIFY(window.question->findChild<QLabel*>("removalHeadsetLabel")->isVisible());
    for (QLabel* label : window.question->findChildren<QLabel*>()) {
        QVERIFY2(!label->isVisible() || !label->text().contains("headsets"),
                 qPrintable(label->text()));
    }
}

QTEST_MAIN(TestRemovalQuestion)
#include "test_removalquestion.moc"
