// The command line's talk with a person: the removal question on a real terminal (a pty), and
// SIGINT/SIGTERM told through the event loop.
#include "stopsignals.h"
#include "terminalquestion.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

class TestTerminal : public QObject
{
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
    void answerInPieces();
    void stopSignals_data();
    void stopSignals();
    void signalsComeBackAfterwards();
};

namespace {

// Both ends of a pty; the question works on the terminal's side, the test types on the other.
struct Pty
{
    int typing = -1;
    int terminal = -1;
    Pty()
    {
        if (::openpty(&typing, &terminal, nullptr, nullptr, nullptr) != 0) {
            typing = terminal = -1;
        }
    }
    ~Pty()
    {
        ::close(typing);
        ::close(terminal);
    }
    void type(const QByteArray& keys) const
    {
        QCOMPARE(::write(typing, keys.constData(), size_t(keys.size())), ssize_t(keys.size()));
    }
    // What the terminal shows: the prompt, and the echo of what was typed.
    QByteArray shown() const
    {
        QByteArray all;
        ::fcntl(typing, F_SETFL, ::fcntl(typing, F_GETFL) | O_NONBLOCK);
        char buffer[512];
        ssize_t got;
        while ((got = ::read(typing, buffer, sizeof buffer)) > 0) {
            all.append(buffer, int(got));
        }
        return all;
    }
};

} // namespace

void TestTerminal::answer_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("yes");

    QTest::newRow("y") << QByteArray("y\n") << true;
    QTest::newRow("yes") << QByteArray("yes\n") << true;
    QTest::newRow("YES with blanks") << QByteArray("  YES \n") << true;
    QTest::newRow("Enter alone is the default") << QByteArray("\n") << false;
    QTest::newRow("n") << QByteArray("n\n") << false;
    QTest::newRow("not quite yes") << QByteArray("yess\n") << false;
    QTest::newRow("yes in a sentence") << QByteArray("y es\n") << false;
    QTest::newRow("corrected with backspace") << QByteArray("n\x7fy\n") << true;
    // Ctrl-D at the start of the line: the end of the input.
    QTest::newRow("Ctrl-D") << QByteArray("\x04") << false;
}

void TestTerminal::answer()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, yes);

    Pty pty;
    QVERIFY(pty.terminal >= 0);
    QVERIFY(isTerminal(pty.terminal));
    TerminalQuestion question(pty.terminal, pty.terminal);
    QSignalSpy answered(&question, &TerminalQuestion::answered);
    question.ask(QStringLiteral("Remove it? [y/N] "));
    pty.type(typed);
    QVERIFY(answered.wait(30000));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).toBool(), yes);
    QVERIFY(pty.shown().startsWith("Remove it? [y/N] "));
    // Nothing more is read once answered: a second line is left to whoever reads next.
    pty.type("y\n");
    QTest::qWait(0);
    QCOMPARE(answered.count(), 1);
}

void TestTerminal::answerInPieces()
{
    // A pipe hands over what comes, not whole lines as a terminal does.
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const int out = ::open("/dev/null", O_WRONLY);
    TerminalQuestion question(ends[0], out);
    QSignalSpy answered(&question, &TerminalQuestion::answered);
    question.ask(QStringLiteral("? "));
    QCOMPARE(::write(ends[1], "y", 1), ssize_t(1));
    QVERIFY(!answered.wait(50));
    QCOMPARE(::write(ends[1], "es\n", 3), ssize_t(3));
    QVERIFY(answered.wait(30000));
    QCOMPARE(answered.at(0).at(0).toBool(), true);
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(out);
    QVERIFY(!isTerminal(ends[0]));
}

void TestTerminal::stopSignals_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestTerminal::stopSignals()
{
    QFETCH(int, number);
    StopSignals stops;
    QVERIFY(stops.isWatching());
    // A second one in the same process would take the handler from the first.
    StopSignals second;
    QVERIFY(!second.isWatching());
    QSignalSpy told(&stops, &StopSignals::stopRequested);
    QCOMPARE(::raise(number), 0);
    QVERIFY(told.wait(30000));
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toInt(), number);
}

void TestTerminal::signalsComeBackAfterwards()
{
    {
        StopSignals stops;
        struct sigaction now = {};
        QCOMPARE(::sigaction(SIGINT, nullptr, &now), 0);
        QVERIFY(now.sa_handler != SIG_DFL);
    }
    for (int number : {SIGINT, SIGTERM}) {
        struct sigaction now = {};
        QCOMPARE(::sigaction(number, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }
    // And a new one watches again.
    StopSignals again;
    QVERIFY(again.isWatching());
}

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
