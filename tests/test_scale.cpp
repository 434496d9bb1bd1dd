#include "hidpi.h"

#include <QtTest>

// The window's scale for a screen's logical dpi.
class TestScale : public QObject
{
    Q_OBJECT

private slots:
    void scaleForDpi_data();
    void scaleForDpi();
    void scaleThatFits_data();
    void scaleThatFits();
};

void TestScale::scaleForDpi_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("a screen that reports too little") << 72.0 << 1.0;
    QTest::newRow("96, the toolkit's base") << 96.0 << 1.0;
    QTest::newRow("Xvfb's 96 after its millimetres") << 96.0338 << 1.0;
    QTest::newRow("100") << 100.0 << 1.0;
    QTest::newRow("just below the first step up") << 107.9 << 1.0;
    QTest::newRow("halfway to 120 rounds up") << 108.0 << 1.25;
    QTest::newRow("120") << 120.0 << 1.25;
    QTest::newRow("between 120 and 144, nearer 144") << 133.0 << 1.5;
    QTest::newRow("144, which a whole-number rule makes 2") << 144.0 << 1.5;
    QTest::newRow("168") << 168.0 << 1.75;
    QTest::newRow("192") << 192.0 << 2.0;
    QTest::newRow("288") << 288.0 << 3.0;
}

void TestScale::scaleForDpi()
{
    QFETCH(qreal, dpi);
    QTEST(::scaleForDpi(dpi), "scale");
}

void TestScale::scaleThatFits_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("availableHeight");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1920x1080 at 144: the dpi's own") << 144.0 << 1080 << 1.5;
    QTest::newRow("1280x800 at 144: enough at three lines") << 144.0 << 800 << 1.5;
    QTest::newRow("1366x768 at 144: not quite") << 144.0 << 768 << 1.25;
    QTest::newRow("1280x720 at 144: a quarter less") << 144.0 << 720 << 1.25;
    QTest::newRow("1280x720 at 192: three quarters less") << 192.0 << 720 << 1.25;
    QTest::newRow("too low even at 1x: never below 1") << 144.0 << 400 << 1.0;
    QTest::newRow("96 dpi stays 1x") << 96.0 << 400 << 1.0;
    QTest::newRow("3840x2160 at 192") << 192.0 << 2160 << 2.0;
}

void TestScale::scaleThatFits()
{
    QFETCH(qreal, dpi);
    QFETCH(int, availableHeight);
    QTEST(::scaleThatFits(dpi, availableHeight), "scale");
}

QTEST_GUILESS_MAIN(TestScale)
#include "test_scale.moc"
