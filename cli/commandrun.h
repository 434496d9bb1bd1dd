#pragma once

#include "commandline.h"
#include "commandoutput.h"
#include "commandwords.h"
#include "installer.h"
#include "jsonlines.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class TerminalQuestion;

// One command of the command line on an installer: what it writes, what it asks, and its exit
// status. Built by runCommandLine; the streams are file descriptors so that a test can pass its
// own.
class CommandRun : public QObject
{
    Q_OBJECT

public:
    struct Streams
    {
        int in = 0;
        int out = 1;
        int err = 2;
        // A person at a terminal: the question is asked there (both are), and progress shown.
        bool inIsTerminal = false;
        bool errIsTerminal = false;
    };

    // program: the name its usage errors begin with.
    CommandRun(Installer& installer, const CommandLine& line, const Streams& streams,
               const QString& program, QObject* parent = nullptr);

    void start();
    // SIGINT or SIGTERM: the installer's close, as the window's Close, then 130.
    void interrupt();

signals:
    void done(int exitStatus);

private:
    void startStatus();
    void startFlow(PackageOperation operation);
    void checkChoice();
    void chooseHeadsets();
    void startSeveral(const QStringList& serials);
    void onRemovalQuestionSeveral(const QStringList& serials);
    // --yes, or no terminal to ask on: the answer is given here; false when it is to be asked.
    bool answeredWithoutAsking();
    void askOnTerminal(const QString& prompt);
    void closeQuestion();
    void onHeadsetFinished(const QString& serial, FlowOutcome outcome, const QString& word);
    void finishSeveral();
    bool isChosen(const QString& serial) const;
    void checkStatusDone();
    void printStatus();
    void onLogLine(LogLevel level, const QString& text);
    void onRemovalQuestion(const QString& serial);
    void onFinished(PackageOperation operation, const QString& serial, FlowOutcome outcome);
    void showWaiting();
    void finish(int exitStatus);

    Installer& installer;
    CommandLine line;
    Streams streams;
    QString program;
    CommandOutput output;
    TerminalQuestion* question = nullptr;
    bool unanswered = false;
    bool finished = false;
    PackageOperation operation = PackageOperation::Install;
    // install and uninstall, unless one serial is given: which headsets, and their models, are
    // read from the listing, waited for at most this long.
    QTimer choiceLimit;
    bool chosen = false;
    // A run on several headsets: each one's name, its lines' names, those at work and each
    // one's exit status once it ended.
    bool several = false;
    QStringList severalSerials;
    QHash<QString, QString> names;
    // The headset of the log line that comes next; empty for the program's own lines.
    QString lineSerial;
    QHash<QString, HeadsetAtWork> atWork;
    QHash<QString, int> statuses;
    // Those the open question names.
    QStringList asked;
    QElapsedTimer severalClock;
    // The step's words on the progress line, redrawn each second with the time so far.
    QString waitingFor;
    QElapsedTimer waitingClock;
    QTimer waitingTick;
    // status: the answers the devices' lines wait for, at most this long.
    QTimer statusLimit;
    bool statusListed = false;
    QString viewerAsked;
};

// The program run as a command line: a QCoreApplication, no window and no display. Returns the
// exit status.
int runCommandLine(int argc, char** argv);
