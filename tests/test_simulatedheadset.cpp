// A window against the demo's simulated headset says so: its first log line, a mark in the
// footer and the status line's tooltip; a window for a real headset says nothing of it.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "logview.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// The window is steered through the environment variable VORMIX_DEMO, which each row sets or
// leaves unset before the window is built.
class TestSimulatedHeadset : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void theWindowSaysWhetherItsHeadsetIsSimulated_data();
    void theWindowSaysWhetherItsHeadsetIsSimulated();
};

void TestSimulatedHeadset::cleanup()
{
    // Qt Test calls this after each row, failed ones included, so a scenario cannot leak into a
    // later row that expects a real headset.
    qunsetenv("VORMIX_DEMO");
}

void TestSimulatedHeadset::theWindowSaysWhetherItsHeadsetIsSimulated_data()
{
    QTest::addColumn<QByteArray>("variable");
    // The scenario as the window names it; empty for a real headset.
    QTest::addColumn<QString>("scenario");

    // A null array leaves the variable unset, while the empty one in the next row sets it to
    // nothing. Both must count as a real headset.
    QTest::newRow("a real headset") << QByteArray() << "";
    QTest::newRow("an empty variable is a real headset") << QByteArray("") << "";
    QTest::newRow("the demo's ready headset") << QByteArray("ready") << "ready";
    QTest::newRow("a scenario with a dash") << QByteArray("old-system") << "old-system";
    // The angle brackets and the slash are dropped and the letters stay: <b>full</b> becomes
    // bfullb. Qt would otherwise show such text in a label or tooltip as formatting.
    QTest::newRow("markup is not shown as such") << QByteArray("<b>full</b>") << "bfullb";
}

void TestSimulatedHeadset::theWindowSaysWhetherItsHeadsetIsSimulated()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, scenario);
    if (!variable.isNull()) {
        qputenv("VORMIX_DEMO", variable);
    }
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan()));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // With an empty log, value(0) gives an empty string, so the comparison fails instead of
    // reading past the end.
    const QString first = logTexts(&dialog).value(0);
    auto* mark = dialog.findChild<QLabel*>(QStringLiteral("simulatedHeadsetMark"));
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("headsetStatusLabel"));
    QVERIFY(status);
    if (scenario.isEmpty()) {
        QCOMPARE(first, QStringLiteral("Starting Vormix Oculus Quest 1.0.0"));
        QVERIFY(!mark);
        // Leaving out the first letter matches the word with a capital or a small one.
        QVERIFY(!status->toolTip().contains(QStringLiteral("imulated")));
        return;
    }
    QVERIFY2(first.startsWith(QStringLiteral("Starting Vormix Oculus Quest 1.0.0 with a simulated "
                                             "headset")),
             qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("\"%1\"").arg(scenario)), qPrintable(first));
    QVERIFY(mark);
    // The label may break its text over two lines, so a line break counts as a space.
    QCOMPARE(mark->text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
             QStringLiteral("Simulated headset"));
    QVERIFY(mark->toolTip().contains(scenario));
    QVERIFY(status->toolTip().startsWith(QStringLiteral("Simulated headset")));
    QVERIFY(status->toolTip().contains(scenario));

    // In the footer, whole, beside the help buttons and clear of Close.
    QVERIFY(mark->isVisible());
    auto* footer = dialog.findChild<QWidget*>(QStringLiteral("frame"));
    auto* guide = dialog.findChild<QToolButton*>(QStringLiteral("pdfPushButton"));
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("closePushButton"));
    QVERIFY(footer && guide && close);
    // Geometry is relative to the parent widget, so the checks below that place the mark inside
    // the footer depend on this parent.
    QCOMPARE(mark->parentWidget(), footer);
    QVERIFY(footer->rect().contains(mark->geometry()));
    // A label narrower than its size hint would cut off its text.
    QVERIFY(mark->width() >= mark->sizeHint().width());
    QVERIFY(mark->geometry().left() > guide->geometry().right());
    QVERIFY(mark->geometry().right() < close->geometry().left());
}

QTEST_MAIN(TestSimulatedHeadset)
#include "test_simulatedheadset.moc"
