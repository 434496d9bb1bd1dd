/*
 * Runs one command of the command line, from its arguments to the exit status of the process. A
 * status run looks at the installer again on each change it signals and prints once the answers
 * are in or a time limit ends the wait. An install or uninstall first settles which headsets it is
 * for, then turns the installer's signals into text lines, JSON lines or a progress line. The work
 * happens in slots on one event loop, so the handlers share plain members without locks. Whichever
 * way a run ends, finish() takes the first exit status and emits done() once.
 */
#include "commandrun.h"

#include "commandwords.h"
#include "exitstatus.h"
#include "flowwords.h"
#include "headsetchoice.h"
#include "jsonlines.h"
#include "stopsignals.h"
#include "terminalquestion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// "device" is adb's word for a device that takes commands; other states, such as "unauthorized" or
// "offline", count as not ready.
bool isReady(const HeadsetView& view)
{
    return view.state == QLatin1String("device");
}

// Copies, in the listing's order, the fields that the choice of headsets is made from.
QList<DeviceLine> listedDevices(const QList<HeadsetView>& views)
{
    QList<DeviceLine> devices;
    for (const HeadsetView& view : views) {
        DeviceLine device;
        device.serial = view.serial;
        device.state = view.state;
        device.model = view.model;
        device.product = view.product;
        device.usb = view.usb;
        devices.append(device);
    }
    return devices;
}

} // namespace

// With --json the progress line stays off even on a terminal, so calls to output.progress() need
// no check of their own. The two single-shot timers are upper limits on a wait; waitingTick
// repeats each second until it is stopped.
CommandRun::CommandRun(Installer& core, const CommandLine& commandLine, const Streams& given,
                       const QString& name, QObject* parent)
    : QObject(parent), installer(core), line(commandLine), streams(given), program(name),
      output(given.out, given.err, given.errIsTerminal && !commandLine.json)
{
    choiceLimit.setSingleShot(true);
    // On the time limit the choice is made from whatever the listing holds by then.
    connect(&choiceLimit, &QTimer::timeout, this, &CommandRun::chooseHeadsets);
    waitingTick.setInterval(1000);
    connect(&waitingTick, &QTimer::timeout, this, &CommandRun::showWaiting);
    statusLimit.setSingleShot(true);
    connect(&statusLimit, &QTimer::timeout, this, &CommandRun::printStatus);
}

// Help and Version end here as usage errors because runCommandLine() answers them before it builds
// a run.
void CommandRun::start()
{
    switch (line.command) {
    case CommandLine::Command::Status:
        startStatus();
        return;
    case CommandLine::Command::Install:
        startFlow(PackageOperation::Install);
        return;
    case CommandLine::Command::Uninstall:
        startFlow(PackageOperation::Uninstall);
        return;
    case CommandLine::Command::None:
    case CommandLine::Command::Help:
    case CommandLine::Command::Version:
        break;
    }
    finish(ExitStatus::UsageError);
}

// Ends the run early, with JSON readers still getting a verdict for each headset. With three
// headsets of which one had ended as done, two "interrupted" verdicts are written, then a summary
// of 3 headsets with 1 done. After finish() a second signal does nothing.
void CommandRun::interrupt()
{
    if (finished) {
        return;
    }
    installer.close();
    if (line.json && several) {
        for (const QString& serial : qAsConst(severalSerials)) {
            // A headset with a status already had its verdict line from onHeadsetFinished(); a
            // second one would contradict it.
            if (!statuses.contains(serial)) {
                output.outBytes(jsonLine(headsetVerdictObject(operation, serial, false,
                                                              QStringLiteral("interrupted"),
                                                              ExitStatus::Interrupted, QString())));
            }
        }
        output.outBytes(jsonLine(summaryObject(operation, false, int(severalSerials.size()),
                                               int(statuses.values().count(ExitStatus::Done)),
                                               ExitStatus::Interrupted)));
    } else if (line.json) {
        // A status run has no verdict object, so under --json its interruption shows only in the
        // exit status.
        const bool flow = line.command != CommandLine::Command::Status;
        if (flow) {
            output.outBytes(jsonLine(verdictObject(
                operation, line.serials.size() == 1 ? line.serials.first() : QString(), false,
                QStringLiteral("interrupted"), ExitStatus::Interrupted)));
        }
    } else {
        output.err(interruptedLine());
    }
    finish(ExitStatus::Interrupted);
}

// The signals are connected before begin(), so that one sent from within it is not missed; the
// direct check at the end covers what is known already.
void CommandRun::startStatus()
{
    connect(&installer, &Installer::headsetsChanged, this, &CommandRun::checkStatusDone);
    connect(&installer, &Installer::viewerAnswered, this, &CommandRun::checkStatusDone);
    // A new headline sets the installer's viewer query to the status line's headset (or none):
    // asked again once the installer has done so.
    connect(&installer, &Installer::statusChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            // Forgetting the last serial asked lets checkStatusDone() ask for that same headset
            // again.
            viewerAsked.clear();
            checkStatusDone();
        });
    });
    installer.begin();
    checkStatusDone();
}

// Runs from the top on each change and keeps no step of its own. It ends the run when adb does not
// work, prints when nothing is left to wait for, and otherwise asks for one more viewer and
// returns until the next signal.
void CommandRun::checkStatusDone()
{
    if (finished) {
        return;
    }
    const HeadsetStatus status = installer.headsetStatus();
    if (status.kind == HeadsetStatus::AdbNotWorking) {
        output.err(adbNotWorkingStatusLine(status.detail));
        finish(ExitStatus::AdbUnusable);
        return;
    }
    if (!installer.headsetsKnown()) {
        return;
    }
    // The limit starts once, with the first known listing. Started again on each change, it could
    // be pushed back without end by a headset that comes and goes.
    if (!statusListed) {
        statusListed = true;
        // A model or viewer that does not come within the installer's own limit is unknown.
        statusLimit.start(installer.limits().answerLimitMs);
    }
    // The viewers are asked one device at a time, as the installer's query takes them.
    const QList<HeadsetView> views = installer.headsets();
    QString nextViewer;
    // With one device listed, an empty model is waited for even if its product is known. With two
    // listed, a device with a product but no model holds nothing up.
    bool modelAwaited = false;
    for (const HeadsetView& view : views) {
        // A device that is not ready cannot answer, and one that was not named is not printed;
        // neither may delay the output.
        if (!isChosen(view.serial) || !isReady(view)) {
            continue;
        }
        if (!view.viewerKnown && nextViewer.isEmpty()) {
            nextViewer = view.serial;
        }
        // adb's long listing gives every ready device's model or product, the one device's
        // model is asked of the headset itself.
        modelAwaited =
            modelAwaited || (view.model.isEmpty() && (views.size() == 1 || view.product.isEmpty()));
    }
    // An empty listing passes here too, so the line that no device is listed comes without waiting
    // for the limit.
    if (nextViewer.isEmpty() && !modelAwaited) {
        printStatus();
        return;
    }
    // This check runs on every signal; without the comparison the same question would be put again
    // while its answer is still on the way.
    if (!nextViewer.isEmpty() && nextViewer != viewerAsked) {
        viewerAsked = nextViewer;
        installer.askViewer(nextViewer);
    }
}

// Called when the answers are complete or when statusLimit runs out, in which case missing values
// are printed as unknown. A named serial that is not listed decides the exit status even if others
// were printed: with A and B named and only A listed, A's line is written, then an error line for
// B, and the run ends with NoReadyHeadset.
void CommandRun::printStatus()
{
    if (finished) {
        return;
    }
    bool any = false;
    // Starts as all named serials and loses each one that the listing holds; removeAll() also
    // drops a serial that was given twice.
    QStringList notListed = line.serials;
    for (const HeadsetView& view : installer.headsets()) {
        if (!isChosen(view.serial)) {
            continue;
        }
        any = true;
        notListed.removeAll(view.serial);
        // An answer counts only while the headset is ready, so one that has since gone offline is
        // not shown with it.
        const bool viewerKnown = view.viewerKnown && isReady(view);
        if (line.json) {
            output.outBytes(jsonLine(deviceObject(view.serial, view.model, view.state, viewerKnown,
                                                  view.viewer, view.gauges)));
        } else {
            output.out(statusLine(view.model, view.serial, view.state, viewerKnown, view.viewer,
                                  view.gauges));
        }
    }
    for (const QString& serial : qAsConst(notListed)) {
        output.err(serialNotListedLine(serial));
    }
    if (!notListed.isEmpty()) {
        finish(ExitStatus::NoReadyHeadset);
        return;
    }
    // Only a run without named serials gets here with nothing printed, since a named one would
    // have been reported as not listed. Under --json an empty listing writes no line at all.
    if (!any && !line.json) {
        output.err(noDevicesLine());
    }
    finish(ExitStatus::Done);
}

// Connects the handlers for the flow's output and questions before begin(), then chooses the
// headsets: at once for a single named serial, otherwise when the listing settles or choiceLimit
// runs out.
void CommandRun::startFlow(PackageOperation wanted)
{
    operation = wanted;
    // Right before its logLine(): which headset that line is about, for its JSON line.
    connect(&installer, &Installer::headsetLogLine, this,
            [this](const QString& serial) { lineSerial = serial; });
    // Direct slots run within the emitting call, so lineSerial, set by the signal just before,
    // still belongs to this line.
    connect(&installer, &Installer::logLine, this, &CommandRun::onLogLine);
    connect(&installer, &Installer::removalQuestion, this, &CommandRun::onRemovalQuestion);
    // The prompt's line ends; the flow's line says why.
    connect(&installer, &Installer::removalWithdrawn, this, &CommandRun::closeQuestion);
    connect(&installer, &Installer::removalQuestionSeveral, this,
            &CommandRun::onRemovalQuestionSeveral);
    connect(&installer, &Installer::removalQuestionChanged, this,
            [this](const QStringList& serials) {
                // Until onRemovalQuestionSeveral() replaces it below, asked holds the headsets of
                // the former question. With 3 asked and 2 remaining, 1 has left; the lower bound
                // of 1 keeps the line from speaking of none or fewer.
                const int left = int(asked.size()) - int(serials.size());
                // The old prompt is closed first, so that the log line does not run on from it and
                // only the new question takes an answer.
                closeQuestion();
                onLogLine(LogLevel::Info, removalQuestionChangedLine(std::max(1, left)));
                onRemovalQuestionSeveral(serials);
            });
    connect(&installer, &Installer::headsetTransferStarted, this,
            [this](PackageOperation, const QString& serial) {
                // Entered before any figures arrive, so that the headset no longer counts as
                // waiting.
                atWork.insert(serial, HeadsetAtWork());
                showWaiting();
            });
    connect(&installer, &Installer::headsetProgress, this,
            [this](const QString& serial, qint64 sent, qint64 total, qint64 elapsedMs) {
                if (line.json) {
                    output.outBytes(
                        jsonLine(withSerial(progressObject(sent, total, elapsedMs), serial)));
                    return;
                }
                // insert() replaces the earlier entry, so the hash holds the latest figures for
                // each headset.
                atWork.insert(serial, HeadsetAtWork{sent, total});
                showWaiting();
            });
    connect(&installer, &Installer::headsetTransferFinished, this, [this](const QString& serial) {
        atWork.remove(serial);
        showWaiting();
    });
    connect(&installer, &Installer::headsetFinished, this,
            [this](PackageOperation, const QString& serial, FlowOutcome outcome,
                   const QString& word) { onHeadsetFinished(serial, outcome, word); });
    connect(&installer, &Installer::finished, this, &CommandRun::onFinished);
    connect(&installer, &Installer::waiting, this, [this](const QString& what) {
        waitingFor = what;
        // The clock starts again for each step: the time shown is that of the step, not of the
        // run. showWaiting() draws at once, as the first tick is a second away.
        waitingClock.start();
        waitingTick.start();
        showWaiting();
    });
    connect(&installer, &Installer::transferStarted, this, [this](PackageOperation running) {
        // A removal tells no share: its line shows the time so far.
        waitingFor = running == PackageOperation::Install ? sendingStepText() : removingStepText();
        waitingClock.start();
        waitingTick.start();
        showWaiting();
    });
    connect(&installer, &Installer::transferProgress, this,
            [this](qint64 sent, qint64 total, qint64 elapsedMs) {
                if (line.json) {
                    output.outBytes(jsonLine(progressObject(sent, total, elapsedMs)));
                } else {
                    // The line with the sizes takes over from the ticking one; with the timer
                    // still running, the next tick would draw the plain waiting text over it.
                    waitingTick.stop();
                    output.progress(transferProgressText(sent, total, elapsedMs));
                }
            });
    connect(&installer, &Installer::transferFinished, this, [this] {
        // The timer stops before the line is cleared, or a later tick would draw it again.
        waitingTick.stop();
        output.clearProgress();
    });
    installer.begin();
    // A single named serial needs no listing to be chosen, so this run skips the wait.
    if (line.serials.size() == 1) {
        chooseHeadsets();
        return;
    }
    // Which headsets comes from the listing, once it tells them, and so do the models that name
    // several in their lines; a listing that does not come leaves it to the flow, which says why.
    connect(&installer, &Installer::headsetsChanged, this, &CommandRun::checkChoice);
    connect(&installer, &Installer::statusChanged, this, &CommandRun::checkChoice);
    choiceLimit.start(installer.limits().answerLimitMs);
    checkChoice();
}

// Runs at each change of the listing or status. A listing that is known but not settled is waited
// for further, until choiceLimit ends it; an adb that does not work ends the wait at once.
void CommandRun::checkChoice()
{
    if (chosen) {
        return;
    }
    if (installer.headsetStatus().kind == HeadsetStatus::AdbNotWorking ||
        (installer.headsetsKnown() && listingSettled(listedDevices(installer.headsets())))) {
        chooseHeadsets();
    }
}

// Reached directly, from checkChoice() or from the timer, whichever is first; chosen keeps the
// later ones from starting a second flow.
void CommandRun::chooseHeadsets()
{
    if (chosen || finished) {
        return;
    }
    chosen = true;
    choiceLimit.stop();
    // The leading :: picks the free function that applies the rules; without it the name would
    // mean this method, which takes no arguments.
    const HeadsetChoice choice =
        ::chooseHeadsets(program, line, listedDevices(installer.headsets()));
    switch (choice.way) {
    case HeadsetChoice::Way::Refused:
        for (const QString& text : choice.errorLines) {
            output.err(text);
        }
        finish(choice.exitStatus);
        return;
    case HeadsetChoice::Way::Several:
        startSeveral(choice.serials);
        return;
    case HeadsetChoice::Way::One:
        break;
    }
    // value(0) gives an empty serial when the choice names none, where first() on an empty list is
    // not allowed.
    if (!installer.start(operation, choice.serials.value(0))) {
        // Only a closed installer refuses here; nothing was asked of adb.
        finish(ExitStatus::AdbUnusable);
    }
}

// The members are filled before startOn(), because the handlers read several, severalSerials and
// names, and signals may come from within that call.
void CommandRun::startSeveral(const QStringList& serials)
{
    several = true;
    severalSerials = serials;
    // The names the installer gives its lines, from the models it knows as it starts.
    const QList<HeadsetView> views = installer.headsets();
    for (const QString& serial : serials) {
        // Stays empty for a serial the listing does not hold; headsetName() is then given the
        // serial alone to work with.
        QString model;
        for (const HeadsetView& view : views) {
            if (view.serial == serial) {
                model = view.model;
            }
        }
        names.insert(serial, headsetName(model, serial));
    }
    // Started once, so the progress line of several headsets shows the time of the whole run.
    severalClock.start();
    if (!installer.startOn(operation, serials)) {
        // Only a closed installer refuses here; nothing was asked of adb.
        finish(ExitStatus::AdbUnusable);
        return;
    }
    waitingTick.start();
    showWaiting();
}

// Records how one headset of the run ended. An entry in statuses marks it as finished for
// showWaiting() and interrupt(), and finishSeveral() builds the exit status from these entries, so
// it is made before the line is drawn again.
void CommandRun::onHeadsetFinished(const QString& serial, FlowOutcome outcome, const QString& word)
{
    atWork.remove(serial);
    const int status = exitStatusFor(outcome, unanswered);
    statuses.insert(serial, status);
    if (line.json) {
        output.outBytes(
            jsonLine(headsetVerdictObject(operation, serial, outcome == FlowOutcome::Done,
                                          outcomeWord(outcome, unanswered), status, word)));
    }
    showWaiting();
}

// A headset that never reported its end counts as failed, so a gap cannot pass as success. With
// two done and one unreported the list is Done, Done, Failed, and the JSON summary tells 3
// headsets with 2 done.
void CommandRun::finishSeveral()
{
    QList<int> each;
    for (const QString& serial : qAsConst(severalSerials)) {
        each.append(statuses.value(serial, ExitStatus::Failed));
    }
    const int status = exitStatusForSeveral(each);
    if (line.json) {
        output.outBytes(jsonLine(summaryObject(operation, status == ExitStatus::Done,
                                               int(severalSerials.size()),
                                               int(each.count(ExitStatus::Done)), status)));
    }
    finish(status);
}

// With no serial given, every listed device is chosen.
bool CommandRun::isChosen(const QString& serial) const
{
    return line.serials.isEmpty() || line.serials.contains(serial);
}

// Draws the progress line from the current state, on each tick and after each change. A run on one
// headset shows the step and its time; a run on several shows a share for each headset at work.
void CommandRun::showWaiting()
{
    if (!several) {
        output.progress(waitingProgressText(waitingFor, waitingClock.elapsed()));
        return;
    }
    if (finished || line.json) {
        return;
    }
    // Walks the serials in the run's order, as a hash has none and the shares would change places
    // between redraws. Finished headsets are left out, since they are counted separately and would
    // otherwise count twice.
    QList<HeadsetAtWork> working;
    for (const QString& serial : qAsConst(severalSerials)) {
        if (atWork.contains(serial) && !statuses.contains(serial)) {
            working.append(atWork.value(serial));
        }
    }
    output.progress(severalProgressText(int(severalSerials.size()), working, int(statuses.size()),
                                        severalClock.elapsed()));
}

// Under --json lines of every level go to standard output as objects; as text, errors go to the
// error stream.
void CommandRun::onLogLine(LogLevel level, const QString& text)
{
    if (line.json && several) {
        output.outBytes(jsonLine(withSerial(logObject(level, text), lineSerial)));
    } else if (line.json) {
        output.outBytes(jsonLine(logObject(level, text)));
    } else if (level == LogLevel::Error) {
        output.err(text);
    } else {
        output.out(text);
    }
    // Cleared after each line, so that a following line without a headset of its own is not
    // credited to this one.
    lineSerial.clear();
}

bool CommandRun::answeredWithoutAsking()
{
    if (line.yes) {
        installer.answerRemoval(true);
        return true;
    }
    // The prompt goes where the person looks, the answer comes from where they type.
    if (!streams.inIsTerminal || !streams.errIsTerminal) {
        // Set before the answer is given: the installer may end the flow within answerRemoval(),
        // and the exit status is worked out from this flag.
        unanswered = true;
        onLogLine(LogLevel::Error, removalNeedsYesLine());
        installer.answerRemoval(false);
        return true;
    }
    return false;
}

void CommandRun::onRemovalQuestion(const QString& serial)
{
    if (!answeredWithoutAsking()) {
        askOnTerminal(removalPrompt(serial));
    }
}

// Also called again when the set of headsets changes under an open question, so asked always holds
// the set last put on the terminal.
void CommandRun::onRemovalQuestionSeveral(const QStringList& serials)
{
    if (answeredWithoutAsking()) {
        return;
    }
    asked = serials;
    QStringList named;
    for (const QString& serial : serials) {
        named.append(names.value(serial, serial));
    }
    askOnTerminal(removalPromptSeveral(named));
}

// Progress shares the error stream with the prompt, so the ticking stops and its row is cleared
// before the question is written. An earlier question object is deleted first, so that one alone
// reads the input.
void CommandRun::askOnTerminal(const QString& prompt)
{
    waitingTick.stop();
    output.clearProgress();
    delete question;
    question = new TerminalQuestion(streams.in, streams.err, this);
    connect(question, &TerminalQuestion::answered, this, [this](bool yes) {
        // The timer starts before the answer is passed on: if the answer ends the run, finish()
        // stops it, while the other order would leave it ticking after the end. A run on one
        // headset gets its timer back from the next waiting or transferStarted signal.
        if (several) {
            waitingTick.start();
        }
        installer.answerRemoval(yes);
    });
    question->ask(prompt);
}

// Does nothing without a question. deleteLater() keeps the object alive until control is back in
// the event loop, in case the call came out of its own signal; the empty error line ends the row
// the prompt left open.
void CommandRun::closeQuestion()
{
    if (question) {
        question->deleteLater();
        question = nullptr;
        output.err(QString());
    }
}

// For several headsets the verdicts are already written, so only the summary follows. For one, an
// empty serial from the flow is replaced by the first named one, and stays empty if none was
// named.
void CommandRun::onFinished(PackageOperation ended, const QString& serial, FlowOutcome outcome)
{
    if (several) {
        finishSeveral();
        return;
    }
    const int status = exitStatusFor(outcome, unanswered);
    if (line.json) {
        output.outBytes(jsonLine(
            verdictObject(ended, serial.isEmpty() ? line.serials.value(0) : serial,
                          outcome == FlowOutcome::Done, outcomeWord(outcome, unanswered), status)));
    }
    finish(status);
}

// The only place that emits done(). The flag is set before the emit, so whatever that sets off
// cannot end the run a second time, and later exit statuses are dropped.
void CommandRun::finish(int exitStatus)
{
    if (finished) {
        return;
    }
    finished = true;
    waitingTick.stop();
    statusLimit.stop();
    choiceLimit.stop();
    output.clearProgress();
    emit done(exitStatus);
}

// Arguments are parsed before any application object exists, so help, version and usage errors
// return without starting the installer.
int runCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const CommandLine line = parseCommandLine(arguments);
    CommandOutput plain(1, 2, false);
    if (!line.isUsable()) {
        plain.err(errorLine(program, line.error));
        plain.err(usageHint(program));
        return ExitStatus::UsageError;
    }
    if (line.command == CommandLine::Command::Help) {
        plain.outBytes(helpText(program).toUtf8());
        return ExitStatus::Done;
    }
    if (line.command == CommandLine::Command::Version) {
        plain.out(versionLine());
        return ExitStatus::Done;
    }

    QCoreApplication app(argc, argv);
    // The delivered folder is the one that holds bin/ with this very program.
    const QString executable = QCoreApplication::applicationFilePath();
    // For a program at /opt/viewer/bin/tool, absolutePath() is /opt/viewer/bin, and with "/.."
    // added cleanPath() makes it /opt/viewer.
    Installer installer(QDir::cleanPath(QFileInfo(executable).absolutePath() + "/.."));
    installer.setProgramFolderUnusable(!QFileInfo::exists(executable));
    CommandRun::Streams streams;
    streams.inIsTerminal = isTerminal(streams.in);
    streams.errIsTerminal = isTerminal(streams.err);
    // Declared after the installer, so it is destroyed first and its reference stays valid for its
    // whole life.
    CommandRun run(installer, line, streams, program);
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &run, &CommandRun::interrupt);
    // exit() has no effect before exec() runs; the queued connection delivers it from the loop,
    // and start() is queued for the same reason.
    QObject::connect(&run, &CommandRun::done, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&run, &CommandRun::start, Qt::QueuedConnection);
    return app.exec();
}
