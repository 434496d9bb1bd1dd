#include "xscreens.h"

#include <QtTest>

// What the program makes of the screens it read before the toolkit starts.
class TestScreenFactors : public QObject
{
    Q_OBJECT

private slots:
    void xftDpi_data();
    void xftDpi();
    void setting_data();
    void setting();
};

void TestScreenFactors::xftDpi_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<int>("dpi");
    QTest::newRow("no resources") << QByteArray() << 0;
    QTest::newRow("among others") << QByteArray(
                                         "Xft.antialias:\t1\nXft.dpi:\t144\nXft.rgba:\trgb\n")
                                  << 144;
    QTest::newRow("a fraction, rounded") << QByteArray("Xft.dpi:\t143.6\n") << 144;
    QTest::newRow("the last one wins") << QByteArray("Xft.dpi:\t96\nXft.dpi:\t192") << 192;
    QTest::newRow("not a number") << QByteArray("Xft.dpi:\tlarge\n") << 0;
    QTest::newRow("a space, not the tab") << QByteArray("Xft.dpi: 144\n") << 0;
    QTest::newRow("another program's dpi") << QByteArray("XTerm.dpi:\t144\n") << 0;
}

void TestScreenFactors::xftDpi()
{
    QFETCH(QByteArray, resources);
    QTEST(::xftDpi(resources), "dpi");
}

void TestScreenFactors::setting_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qreal>>("dpis");
    QTest::addColumn<QList<qreal>>("factors");
    QTest::addColumn<QByteArray>("setting");
    QTest::newRow("every screen at 1 below 108 dpi: nothing")
        << QStringList{"HDMI-1", "DP-1"} << QList<qreal>{96, 107} << QList<qreal>{1, 1}
        << QByteArray();
    QTest::newRow("by name") << QStringList{"HDMI-1", "DP-1"} << QList<qreal>{144, 96}
                             << QList<qreal>{1.5, 1} << QByteArray("HDMI-1=1.5;DP-1=1");
    QTest::newRow("one screen") << QStringList{"eDP-1"} << QList<qreal>{120} << QList<qreal>{1.25}
                                << QByteArray("eDP-1=1.25");
    // The toolkit keeps one factor for a name: the first screen of that name, where the window
    // opens, must not take a later one's.
    QTest::newRow("the same name twice: in order, at the first one's factor")
        << QStringList{"screen", "screen"} << QList<qreal>{192, 192} << QList<qreal>{2, 1}
        << QByteArray("2;2");
    QTest::newRow("the same name twice, the first at 1: nothing")
        << QStringList{"screen", "screen"} << QList<qreal>{96, 144} << QList<qreal>{1, 1.5}
        << QByteArray();
    QTest::newRow("a name twice among others")
        << QStringList{"screen", "HDMI-1", "screen"} << QList<qreal>{144, 192, 96}
        << QList<qreal>{1.5, 2, 1} << QByteArray("1.5;2;1.5");
    QTest::newRow("no name twice: each its own") << QStringList{"", ""} << QList<qreal>{96, 144}
                                                 << QList<qreal>{1, 1.5} << QByteArray("1;1.5");
    QTest::newRow("a name with '=': in order") << QStringList{"a=b", "c"} << QList<qreal>{192, 96}
                                               << QList<qreal>{2, 1} << QByteArray("2;1");
    QTest::newRow("a name with ';': in order")
        << QStringList{"a;b"} << QList<qreal>{192} << QList<qreal>{2} << QByteArray("2");
    QTest::newRow("no name: in order")
        << QStringList{""} << QList<qreal>{168} << QList<qreal>{1.75} << QByteArray("1.75");
}

void TestScreenFactors::setting()
{
    QFETCH(QStringList, names);
    QFETCH(QList<qreal>, dpis);
    QFETCH(QList<qreal>, factors);
    std::vector<ScreenReading> screens;
    for (int i = 0; i < names.size(); ++i) {
        screens.push_back({names[i], dpis[i], 1080});
    }
    QTEST(screenFactorsSetting(screens, std::vector<qreal>(factors.begin(), factors.end())),
          "setting");
}

QTEST_GUILESS_MAIN(TestScreenFactors)
#include "test_screenfactors.moc"
