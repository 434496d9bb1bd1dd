#include "runprogress.h"

#include "adbwords.h"
#include "transferprogress.h"
#include "windowwords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

// adb opens the package a moment after it starts; until then the share is not known yet.
constexpr qint64 openGraceMs = 1000;
// Where only the time so far changes, once a second is all the row needs.
constexpr int elapsedIntervalMs = 1000;

const char barStyle[] = "QProgressBar { border: 1px solid #555555; border-radius: 3px; "
                        "background-color: #222222; color: #cccccc; text-align: center; } "
                        "QProgressBar::chunk { background-color: #e2b639; }";

} // namespace

RunProgress::RunProgress(QWidget* parent)
    : QWidget(parent), bar(new QProgressBar(this)), label(new QLabel(this))
{
    bar->setObjectName(QStringLiteral("runProgressBar"));
    label->setObjectName(QStringLiteral("runProgressLabel"));
    bar->setStyleSheet(QLatin1String(barStyle));
    bar->setFixedWidth(100);
    bar->setTextVisible(false);
    bar->setMaximumHeight(18);
    label->setStyleSheet(QStringLiteral("color: #cccccc;"));
    // A long line must not widen the window past its header image.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(bar);
    row->addWidget(label, 1);
    // As tall with its bar as without, so that the log below stays where it is.
    setMinimumHeight(qMin(bar->sizeHint().height(), bar->maximumHeight()));

    // Keeps its room while hidden, so that nothing below moves when a run starts or ends.
    QSizePolicy keep = sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    setSizePolicy(keep);
    hide();

    connect(&ticker, &QTimer::timeout, this, &RunProgress::tick);
}

RunProgress::~RunProgress() = default;

void RunProgress::beginInstall()
{
    stepShown = true;
    installing = true;
    clock.start();
    waitingFor.clear();
    estimate.reset();
    measured = false;
    ticker.stop();
    showBusy(sendingPackageText());
    show();
}

void RunProgress::beginWait(const QString& what, int unansweredAfterMs)
{
    stepShown = true;
    installing = false;
    estimate.reset();
    waitingFor = what;
    unansweredMs = unansweredAfterMs;
    clock.start();
    show();
    ticker.start(elapsedIntervalMs);
    tick();
}

void RunProgress::beginRemoval()
{
    stepShown = true;
    installing = false;
    waitingFor.clear();
    estimate.reset();
    clock.start();
    show();
    ticker.start(elapsedIntervalMs);
    tick();
}

void RunProgress::tellClosing()
{
    closing = true;
    if (!stepShown) {
        // Between two steps of a click: the note and the time from now.
        clock.start();
    }
    // A transfer's samples come from the installer; the note's time counts on its own.
    ticker.start(elapsedIntervalMs);
    show();
    tick();
}

void RunProgress::finish()
{
    stepShown = false;
    installing = false;
    stepText.clear();
    waitingFor.clear();
    label->setToolTip(QString());
    ticker.stop();
    estimate.reset();
    hide();
}

void RunProgress::tick()
{
    if (stepShown && !installing) {
        sampleStep();
    }
    present();
}

void RunProgress::present()
{
    if (closing) {
        label->setToolTip(stepText);
        label->setText(closingAfterVerdictText(elapsedText(clock.elapsed())));
    }
}

void RunProgress::sampleStep()
{
    const qint64 elapsed = clock.elapsed();
    if (!waitingFor.isEmpty()) {
        const bool unanswered = elapsed >= unansweredMs;
        showBusy(unanswered ? notAnsweredText(waitingFor, elapsed / 1000)
                            : waitingText(waitingFor, elapsedText(elapsed)));
        label->setToolTip(unanswered ? notAnsweredMeaning() : QString());
        return;
    }
    showBusy(removingViewerText(elapsedText(elapsed)));
}

void RunProgress::showTransfer(qint64 sent, qint64 total, qint64 elapsed)
{
    if (!estimate || estimate->totalBytes() != total) {
        estimate = std::make_unique<TransferEstimate>(total);
    }
    if (sent >= 0) {
        measured = true;
        estimate->sample(elapsed, sent);
    }
    // adb holds the package open until the headset answers; a closed one was read to the end.
    const bool allSent = measured && (sent < 0 || sent >= total);
    if (allSent) {
        // Nothing more to measure: the headset's answer ends the run.
        showBusy(installingOnHeadsetText(elapsedText(elapsed)));
    } else if (measured) {
        showShare(estimate->percent(), transferText(*estimate));
    } else if (elapsed >= openGraceMs) {
        showBusy(installingText(elapsedText(elapsed)));
    }
}

void RunProgress::showShare(int percent, const QString& text)
{
    bar->show();
    bar->setRange(0, 100);
    bar->setValue(percent);
    // The share is told beside the bar, where it stays legible at every width of the fill.
    stepText = shareText(percent, text);
    label->setText(stepText);
    present();
}

void RunProgress::showBusy(const QString& text)
{
    // No bar without a share: the toolkit animates one without end, which costs the CPU of a
    // window redrawn many times a second while the headset keeps us waiting. The time counts.
    bar->hide();
    bar->setRange(0, 0);
    stepText = text;
    label->setText(text);
    present();
}
