#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"

#include <QFontInfo>
#include <QLabel>
#include <QTextEdit>
#include <QtTest>

// The log's words are as large as the window's other words that are not headings.
class TestLegibility : public QObject
{
    Q_OBJECT

private slots:
    void logTextNotSmallerThanBodyText_data();
    void logTextNotSmallerThanBodyText();
};

void TestLegibility::logTextNotSmallerThanBodyText_data()
{
    QTest::addColumn<QString>("widget");
    QTest::newRow("the status line") << "headsetStatusLabel";
    QTest::newRow("the progress row") << "runProgressLabel";
    QTest::newRow("the list of devices' title") << "headsetRowsTitle";
    QTest::newRow("the footer's label") << "installationLabel";
    QTest::newRow("a button") << "installPushButton";
}

void TestLegibility::logTextNotSmallerThanBodyText()
{
    QFETCH(QString, widget);
    DeliveredFolder folder;
    CVormixOculusQuest dialog;
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    auto* body = dialog.findChild<QWidget*>(widget);
    QVERIFY(log && body);
    // What the log's lines are laid out in, and what the other widget draws with.
    const int logPixels = QFontInfo(log->document()->defaultFont()).pixelSize();
    const int bodyPixels = QFontInfo(body->font()).pixelSize();
    QVERIFY2(logPixels >= bodyPixels,
             qPrintable(QString("%1 px against %2 px").arg(logPixels).arg(bodyPixels)));
}

QTEST_MAIN(TestLegibility)
#include "test_legibility.moc"
