#include "runprogress.h"

#include "adbwords.h"
#include "windowwords.h"

#include <QFileInfo>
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

CRunProgress::CRunProgress(QWidget* parent)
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

    connect(&ticker, &QTimer::timeout, this, &CRunProgress::sample);
}

CRunProgress::~CRunProgress() = default;

void CRunProgress::beginInstall(qint64 adbProcessId, const QString& packagePath)
{
    stepShown = true;
    waitingFor.clear();
    const qint64 size = QFileInfo(packagePath).size();
    meter = std::make_unique<FileReadMeter>(adbProcessId, packagePath, size);
    estimate = std::make_unique<TransferEstimate>(size);
    measured = false;
    clock.start();
    showBusy(sendingPackageText());
    show();
    ticker.start(sampleIntervalMs);
    sample();
}

void CRunProgress::beginWait(const QString& what)
{
    stepShown = true;
    meter.reset();
    estimate.reset();
    waitingFor = what;
    clock.start();
    show();
    ticker.start(elapsedIntervalMs);
    sample();
}

void CRunProgress::beginRemoval()
{
    stepShown = true;
    waitingFor.clear();
    meter.reset();
    estimate.reset();
    clock.start();
    show();
    ticker.start(elapsedIntervalMs);
    sample();
}

void CRunProgress::tellClosing()
{
    closing = true;
    if (!stepShown) {
        // Between two steps of a click: the note and the time from now.
        clock.start();
        ticker.start(elapsedIntervalMs);
    }
    show();
    sample();
}

void CRunProgress::finish()
{
    stepShown = false;
    stepText.clear();
    waitingFor.clear();
    label->setToolTip(QString());
    ticker.stop();
    meter.reset();
    estimate.reset();
    hide();
}

void CRunProgress::sample()
{
    if (stepShown) {
        sampleStep();
    }
    if (closing) {
        label->setToolTip(stepText);
        label->setText(closingAfterVerdictText(elapsedText(clock.elapsed())));
    }
}

void CRunProgress::sampleStep()
{
    const qint64 elapsed = clock.elapsed();
    if (!waitingFor.isEmpty()) {
        const bool unanswered = elapsed >= unansweredAfterMs;
        showBusy(unanswered ? notAnsweredText(waitingFor, elapsed / 1000)
                            : waitingText(waitingFor, elapsedText(elapsed)));
        label->setToolTip(unanswered ? notAnsweredMeaning() : QString());
        return;
    }
    if (!meter) {
        showBusy(removingViewerText(elapsedText(elapsed)));
        return;
    }
    const qint64 position = meter->position();
    if (position >= 0) {
        measured = true;
        estimate->sample(elapsed, position);
    }
    // adb holds the package open until the headset answers; a closed one was read to the end.
    const bool allSent = measured && (position < 0 || position >= estimate->totalBytes());
    if (allSent) {
        // Nothing more to measure: the headset's answer ends the run.
        if (ticker.interval() != elapsedIntervalMs) {
            ticker.start(elapsedIntervalMs);
        }
        showBusy(installingOnHeadsetText(elapsedText(elapsed)));
    } else if (measured) {
        showShare(estimate->percent(), transferText(*estimate));
    } else if (elapsed >= openGraceMs) {
        showBusy(installingText(elapsedText(elapsed)));
    }
}

void CRunProgress::showShare(int percent, const QString& text)
{
    bar->show();
    bar->setRange(0, 100);
    bar->setValue(percent);
    // The share is told beside the bar, where it stays legible at every width of the fill.
    stepText = shareText(percent, text);
    label->setText(stepText);
}

void CRunProgress::showBusy(const QString& text)
{
    // No bar without a share: the toolkit animates one without end, which costs the CPU of a
    // window redrawn many times a second while the headset keeps us waiting. The time counts.
    bar->hide();
    bar->setRange(0, 0);
    stepText = text;
    label->setText(text);
}
