// The question before Uninstall: what keys answer it, and that it stands over the whole window.
#include "removalquestion.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestRemovalQuestion : public QObject
{
    Q_OBJECT

private slots:
    void keysAnswer_data();
    void keysAnswer();
    void coversTheWindowAndAnswersOnce();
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
}

void TestRemovalQuestion::keysAnswer()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, removeIt);

    QWidget window;
    window.resize(480, 520);
    auto* before = new QPushButton(QStringLiteral("Uninstall"), &window);
    CRemovalQuestion question(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QSignalSpy answers(&question, &CRemovalQuestion::answered);

    question.ask();
    QCOMPARE(QApplication::focusWidget(), question.cancelButton());
    for (const int key : keys) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
    }
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), removeIt);
    QVERIFY(!question.isAsking());
    QCOMPARE(QApplication::focusWidget(), before);
}

void TestRemovalQuestion::coversTheWindowAndAnswersOnce()
{
    QWidget window;
    window.resize(492, 556);
    CRemovalQuestion question(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy answers(&question, &CRemovalQuestion::answered);

    question.ask();
    QCOMPARE(question.geometry(), window.rect());
    QVERIFY(question.isAsking());
    QTest::mouseClick(question.removeButton(), Qt::LeftButton);
    QTest::mouseClick(question.removeButton(), Qt::LeftButton);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), true);
}

QTEST_MAIN(TestRemovalQuestion)
#include "test_removalquestion.moc"
