// Outside text among the program's own words: laid out as the window lays it out, the program's
// words keep their order and their place whatever the outside text holds.
#include "outsidetext.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QtTest>

namespace {

// Where each character of the text starts on one laid-out line.
QVector<qreal> positionsOf(const QString& text)
{
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QVector<qreal> positions;
    for (int i = 0; i < text.size(); ++i) {
        positions.append(line.cursorToX(i));
    }
    return positions;
}

} // namespace

class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void invisibleMarks_data();
    void invisibleMarks();
    void programWordsKeepTheirOrder_data();
    void programWordsKeepTheirOrder();
    void controlsAreDroppedAndTheRestKept();
};

void TestOutsideText::programWordsKeepTheirOrder_data()
{
    QTest::addColumn<QString>("outside");
    QTest::newRow("plain") << QStringLiteral("Quest 2");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202EQuest 2");
    QTest::newRow("override never closed, then a pop") << QStringLiteral("\u202E\u2069Quest");
    QTest::newRow("right-to-left letters") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 2");
    QTest::newRow("right-to-left letters, digits last")
        << QStringLiteral("\u0627\u0644\u0633\u0644\u0627\u0645 123");
    QTest::newRow("embedding and isolate") << QStringLiteral("\u202B\u2067abc\u202C");
}

void TestOutsideText::programWordsKeepTheirOrder()
{
    QFETCH(QString, outside);
    const QString before = QStringLiteral("Headset ");
    const QString after = QStringLiteral(" ready -> Please allow it");
    const QString text = QChar(leftToRightMark) + before + isolated(outside) + after;
    const QVector<qreal> x = positionsOf(text);

    const int afterStart = text.size() - after.size();
    for (int i = 1; i < 1 + before.size(); ++i) {
        QVERIFY2(x[i] < x[i + 1], qPrintable(QStringLiteral("before, at %1").arg(i)));
    }
    for (int i = afterStart; i + 1 < text.size(); ++i) {
        QVERIFY2(x[i] < x[i + 1], qPrintable(QStringLiteral("after, at %1").arg(i)));
    }
    // The outside text stays between the program's words.
    for (int i = 1 + before.size(); i < afterStart; ++i) {
        QVERIFY2(x[i] >= x[before.size()] && x[i] <= x[afterStart],
                 qPrintable(QStringLiteral("outside, at %1").arg(i)));
    }
}

void TestOutsideText::controlsAreDroppedAndTheRestKept()
{
    const QString text = isolated(QStringLiteral("a\u202Eb\u2066c\u200Fd"));
    // The marks that change no order beyond themselves stay; the isolate is the only one left.
    QCOMPARE(text.mid(1, text.size() - 2), QStringLiteral("abc\u200Fd"));
    QCOMPARE(text.count(QChar(0x2068)), 1);
    QCOMPARE(text.count(QChar(0x2069)), 1);
    QVERIFY(text.startsWith(QChar(0x2068)) && text.endsWith(QChar(0x2069)));
}

void TestOutsideText::invisibleMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the log's marks")
        << QStringLiteral("\u200eCannot find \u2068S1\u2069!") << "Cannot find S1!";
    QTest::newRow("every other direction control")
        << QStringLiteral("a\u200fb\u202ac\u202bd\u202ce\u202df\u202eg\u2066h\u2067i\u061cj")
        << "abcdefghij";
    QTest::newRow("zero width and byte order mark")
        << QStringLiteral("\ufeffa\u200bb\u200cc\u200dd\u2060e") << "abcde";
    QTest::newRow("visible text stays")
        << QStringLiteral("Zoë \u2026 \u05e9\u05dc\u05d5\u05dd\tx\n")
        << QStringLiteral("Zoë \u2026 \u05e9\u05dc\u05d5\u05dd\tx\n");
}

void TestOutsideText::invisibleMarks()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withoutInvisibleMarks(text), shown);
}

QTEST_MAIN(TestOutsideText)
#include "test_outsidetext.moc"
