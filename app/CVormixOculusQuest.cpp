#include "CVormixOculusQuest.h"

#include "flowclick.h"
#include "flowwords.h"
#include "focusring.h"
#include "headsetrows.h"
#include "helppages.h"
#include "hidpi.h"
#include "installer.h"
#include "livestatus.h"
#include "logpane.h"
#include "removalquestion.h"
#include "runprogress.h"
#include "simulatedheadset.h"
#include "startup.h"
#include "supportreport.h"
#include "windowclose.h"
#include "windowwords.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QSaveFile>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace {

// Centred once in the content area, not stretched, so the button shows just its picture, on a
// lighter square under the mouse. Rules name the kind of widget they are for: a rule for all
// would also style the button's tooltip.
const char imageButtonStyle[] =
    "QToolButton { background-image:url(%0); background-repeat:no-repeat; "
    "background-position: center; background-origin: content; } "
    "QToolButton:hover { background-color: #454545; }";
// The tooltips of all controls: light on dark, as the window.
const char windowStyle[] = "* { background-color: #2d2d2d; } "
                           "QToolTip { color: #cccccc; background-color: #222222; "
                           "border: 1px solid #e2b639; padding: 2px; }";

// A lighter amber under the mouse. Disabled while a flow runs: a dark, muted amber that no one
// takes for a live button, with a label that stays legible (over 4.5:1 as the style shades it).
const char flowButtonStyle[] =
    "QPushButton { background-color: #e2b639; color: #222222; } "
    "QPushButton:hover { background-color: #f7d676; } "
    "QPushButton:disabled { background-color: #3d392b; color: #cccccc; }";
// The window's grey, a lighter one under the mouse (the label 6:1 on it).
const char closeButtonStyle[] = "QPushButton { background-color: #2d2d2d; color: #cccccc; } "
                                "QPushButton:hover { background-color: #454545; }";

// The log's scroll bar in the window's colours: a dark track and a muted handle that still stands
// out from it (3.6:1), without the arrow buttons of the desktop's light style.
const char logStyle[] =
    "QTextEdit { color: #cccccc; } "
    "QScrollBar:vertical { background-color: #222222; width: 12px; margin: 0px; } "
    "QScrollBar::handle:vertical { background-color: #777777; min-height: 24px; "
    "border-radius: 3px; margin: 2px; } "
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; } "
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

} // namespace

CVormixOculusQuest::CVormixOculusQuest(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    ui.setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    setWindowIcon(QIcon(QStringLiteral(":/CVormixOculusQuest/Resources/Vormix.png")));
    ui.youtubePushButton->setStyleSheet(
        QString::fromLatin1(imageButtonStyle).arg(":/CVormixOculusQuest/Resources/YouTube.png"));
    ui.pdfPushButton->setStyleSheet(
        QString::fromLatin1(imageButtonStyle).arg(":/CVormixOculusQuest/Resources/PDF.png"));
    ui.headerLabel->setStyleSheet(QStringLiteral("background-color: #2d2d2d;"));
    ui.installPushButton->setStyleSheet(QLatin1String(flowButtonStyle));
    ui.uninstallPushButton->setStyleSheet(QLatin1String(flowButtonStyle));
    ui.closePushButton->setStyleSheet(QLatin1String(closeButtonStyle));
    ui.frame->setStyleSheet(QStringLiteral("border: 2px; background-color: #222222;"));
    ui.installationLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    ui.welcomeLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    ui.logTextEdit->setStyleSheet(QLatin1String(logStyle));
    setStyleSheet(QLatin1String(windowStyle));
    // The welcome text wraps to as many lines as the desktop's font needs.
    const QMargins welcomeMargins = ui.horizontalLayout_3->contentsMargins();
    ui.welcomeLabel->setMinimumHeight(
        ui.welcomeLabel->heightForWidth(width() - welcomeMargins.left() - welcomeMargins.right()));
    prepareWindowForPeople();
    logPane = new LogPane(ui.logTextEdit);
    connect(logPane, &LogPane::reportRequested, this, &CVormixOculusQuest::copySupportReport);
    connect(logPane, &LogPane::reportSaveRequested, this, &CVormixOculusQuest::saveSupportReport);
    helpPages = new HelpPages(this);
    connect(helpPages, &HelpPages::logLine, this, &CVormixOculusQuest::appendLog);

    installer = new Installer(programRoot(), this);
    installer->setProgramFolderUnusable(programFolderUnusable());

    // Right under the buttons; the form's own widgets stay as they are.
    liveStatus = new LiveStatus(this);
    ui.verticalLayout->insertWidget(ui.verticalLayout->indexOf(ui.horizontalLayout_2) + 1,
                                    liveStatus);
    connect(installer, &Installer::statusChanged, liveStatus, &LiveStatus::showHeadsetStatus);
    followHeadsetRows();
    flowClick = new FlowClick(installer, {ui.installPushButton, ui.uninstallPushButton}, this);
    connect(installer, &Installer::logLine, this, &CVormixOculusQuest::appendLog);
    RunProgress* progress = liveStatus->progress();
    connect(installer, &Installer::transferStarted, progress,
            [this, progress](PackageOperation operation) {
                if (operation == PackageOperation::Install) {
                    progress->beginInstall();
                } else {
                    progress->beginRemoval();
                }
            });
    connect(installer, &Installer::transferProgress, progress, &RunProgress::showTransfer);
    connect(installer, &Installer::waiting, progress, [this, progress](const QString& what) {
        progress->beginWait(what, installer->limits().unansweredAfterMs);
    });
    connect(installer, &Installer::transferFinished, progress, &RunProgress::finish);
    // A click that ends before its long run leaves no row behind.
    connect(installer, &Installer::busyChanged, progress, [progress](bool busy) {
        if (!busy) {
            progress->finish();
        }
    });

    // The viewer on the ready headset, beside its status; asked again after every verdict.
    liveStatus->setShippedPackage(installer->shippedPackage());
    connect(installer, &Installer::shippedPackageChanged, this,
            [this] { liveStatus->setShippedPackage(installer->shippedPackage()); });
    connect(installer, &Installer::viewerAnswered, liveStatus, &LiveStatus::showViewer);
    connect(installer, &Installer::gaugesAnswered, liveStatus, &LiveStatus::showGauges);

    // Uninstall asks before it deletes anything.
    removalQuestion = new RemovalQuestion(this);
    focusRing->addStop(removalQuestion->cancelButton());
    focusRing->addStop(removalQuestion->removeButton());
    connect(installer, &Installer::removalQuestion, removalQuestion, [this](const QString& serial) {
        // A run on one headset among several devices: the others may come and go meanwhile.
        removalQuestion->ask(serial, modelOf(serial),
                             installer->headsetStatus().kind == HeadsetStatus::Headsets);
    });
    const auto named = [this](const QStringList& serials) {
        QList<QuestionHeadset> headsets;
        for (const QString& serial : serials) {
            headsets.append({serial, modelOf(serial)});
        }
        return headsets;
    };
    connect(
        installer, &Installer::removalQuestionSeveral, removalQuestion,
        [this, named](const QStringList& serials) { removalQuestion->askSeveral(named(serials)); });
    connect(installer, &Installer::removalQuestionChanged, removalQuestion,
            [this, named](const QStringList& serials) { removalQuestion->rename(named(serials)); });
    connect(removalQuestion, &RemovalQuestion::answered, installer, &Installer::answerRemoval);
    connect(installer, &Installer::statusChanged, removalQuestion, &RemovalQuestion::follow);
    // The flow tells why in the log; the question only closes.
    connect(installer, &Installer::removalWithdrawn, removalQuestion, &RemovalQuestion::cancel);
    // Should the window see the change first, nothing is removed all the same.
    connect(removalQuestion, &RemovalQuestion::withdrawn, installer,
            [this] { installer->answerRemoval(false); });
    windowClose = new WindowClose(this, removalQuestion, liveStatus->progress());
    connect(installer, &Installer::busyChanged, windowClose, &WindowClose::runBusy);

    const QString demo = demoScenario();
    if (!demo.isEmpty()) {
        // Beside the help buttons, where the footer has room at every scale.
        markSimulatedHeadset(demo, ui.horizontalLayout,
                             ui.horizontalLayout->indexOf(ui.pdfPushButton) + 1, liveStatus);
    }
    // The welcome text, the log's whole lines and the status rows each need their room: the
    // window grows taller rather than cut any of them off.
    resize(width(), qMax(height(), minimumSizeHint().height()));
    fitToScreen();
    // No window manager resizes it either: the header's art and the layout are made for this.
    setFixedSize(size());

    appendLog(LogLevel::Info, startingLine(demo));
    installer->tellDeliveredFolder();
}

CVormixOculusQuest::~CVormixOculusQuest()
{
    // Before the widgets that its signals reach are gone.
    delete installer;
}

QString CVormixOculusQuest::modelOf(const QString& serial) const
{
    for (const HeadsetView& headset : installer->headsets()) {
        if (headset.serial == serial) {
            return headset.model;
        }
    }
    return QString();
}

void CVormixOculusQuest::followHeadsetRows()
{
    HeadsetRows* rows = liveStatus->rows();
    // Right after the buttons it stands under, with the window's ring when it has the focus.
    setTabOrder(ui.uninstallPushButton, rows->scrollingList());
    focusRing->addStop(rows->scrollingList());
    // The list takes the welcome text's room too, so that several rows fit at every scale; with
    // one device again, everything is where it was.
    connect(liveStatus, &LiveStatus::listShownChanged, this, [this](bool shown) {
        ui.welcomeLabel->setVisible(!shown);
        liveStatus->setMinimumHeight(0);
        if (shown) {
            // Exactly the room left, so that the log and the footer stay where they are.
            ui.horizontalLayout_3->invalidate();
            ui.verticalLayout->invalidate();
            const int spare = height() - ui.verticalLayout->minimumSize().height();
            liveStatus->setMinimumHeight(liveStatus->minimumSizeHint().height() + qMax(0, spare));
        }
    });
    // The status line asks the viewer of the one ready headset; the rows ask each one's, once
    // while it stays listed, never during a run.
    auto viewersAsked = std::make_shared<QSet<QString>>();
    const auto follow = [this, rows, viewersAsked] {
        QList<HeadsetRow> devices;
        QSet<QString> listed;
        for (const HeadsetView& view : installer->headsets()) {
            devices.append(headsetRowOf(view));
            listed.insert(view.serial);
        }
        rows->showListing(devices);
        *viewersAsked &= listed;
        if (!rows->isListShown() || installer->isBusy()) {
            return;
        }
        for (const HeadsetRow& row : devices) {
            if (!row.viewerKnown && row.kind != DeviceKind::Other &&
                classifyDeviceState(row.state) == DeviceState::Ready &&
                !viewersAsked->contains(row.serial)) {
                viewersAsked->insert(row.serial);
                installer->askViewer(row.serial);
            }
        }
    };
    connect(installer, &Installer::headsetsChanged, rows, follow);
    connect(installer, &Installer::statusChanged, rows, follow);
    connect(installer, &Installer::busyChanged, rows, follow);

    // Each headset's part of a run on several.
    connect(installer, &Installer::headsetWaiting, rows,
            [this, rows](const QString& serial, const QString& what) {
                // The log's sentence for a turn at the transfers is too long for a row.
                const int atOnce = installer->limits().transfersAtOnce;
                rows->showWaiting(
                    serial, what == transferTurnLine(atOnce) ? headsetRowTurnText(atOnce) : what);
            });
    connect(installer, &Installer::headsetTransferStarted, rows, &HeadsetRows::showTransferStarted);
    connect(installer, &Installer::headsetProgress, rows, &HeadsetRows::showProgress);
    connect(installer, &Installer::headsetTransferFinished, rows,
            &HeadsetRows::showTransferFinished);
    connect(installer, &Installer::headsetFinished, rows, &HeadsetRows::showVerdict);
    // A run on one headset among the devices listed tells its row through its own signals.
    auto running = std::make_shared<QString>();
    connect(installer, &Installer::transferStarted, rows,
            [rows, running](PackageOperation operation, const QString& serial) {
                *running = serial;
                rows->showTransferStarted(operation, serial);
            });
    connect(installer, &Installer::transferProgress, rows,
            [rows, running](qint64 sent, qint64 total, qint64 elapsedMs) {
                rows->showProgress(*running, sent, total, elapsedMs);
            });
    connect(installer, &Installer::transferFinished, rows,
            [rows, running] { rows->showTransferFinished(*running); });
    // A run on several ends with an empty serial; its rows have their verdicts already.
    connect(installer, &Installer::finished, rows,
            [this, rows](PackageOperation operation, const QString& serial, FlowOutcome outcome) {
                if (serial.isEmpty()) {
                    return;
                }
                rows->showVerdict(operation, serial, outcome, QString());
                // The status line asks its one headset's; a row's is asked here.
                if (rows->isListShown()) {
                    installer->askViewer(serial);
                }
            });
}

void CVormixOculusQuest::prepareWindowForPeople()
{
    // With an automatic default button the dialog would give Enter to Install from any control;
    // keyPressEvent gives it to the focused button alone.
    for (QPushButton* button : {ui.installPushButton, ui.uninstallPushButton, ui.closePushButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ui.logTextEdit->setTabChangesFocus(true);
    // The style's own focus frame and the log's selection, in the window's colours too. Set for
    // the whole program: style sheets give their widgets the program's palette, not the window's.
    QPalette colours = QApplication::palette();
    colours.setColor(QPalette::Highlight, QColor(0xe2, 0xb6, 0x39));
    colours.setColor(QPalette::HighlightedText, QColor(0x22, 0x22, 0x22));
    QApplication::setPalette(colours);

    focusRing = new FocusRing(this);
    const QList<QWidget*> buttons{ui.installPushButton, ui.uninstallPushButton,
                                  ui.youtubePushButton, ui.pdfPushButton, ui.closePushButton};
    for (QWidget* stop : buttons) {
        focusRing->addStop(stop);
    }
    // The log reaches both sides of the window, so its ring goes inside.
    focusRing->addStop(ui.logTextEdit, true);

    ui.headerLabel->setPixmap(loadPixmapForRatio(
        QStringLiteral(":/CVormixOculusQuest/Resources/Header.png"), devicePixelRatioF()));
}

void CVormixOculusQuest::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!wakeUpDone) {
        wakeUpDone = true;
        // Queued, so that the window is on screen before adb is asked anything.
        QTimer::singleShot(0, installer, &Installer::begin);
    }
}

bool CVormixOculusQuest::event(QEvent* event)
{
    // Events arrive while the form is being built, before the help pages exist.
    if (helpPages) {
        helpPages->windowEvent(event);
    }
    return QDialog::event(event);
}

void CVormixOculusQuest::reject()
{
    if (!windowClose->mayClose()) {
        return;
    }
    QDialog::reject();
}

void CVormixOculusQuest::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter is Space's twin on a button, and means nothing anywhere else (the log).
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CVormixOculusQuest::mousePressEvent(QMouseEvent* event)
{
    if (!drag.press(event)) {
        QDialog::mousePressEvent(event);
        return;
    }
    helpPages->windowUsed();
}

void CVormixOculusQuest::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag.move(event)) {
        QDialog::mouseMoveEvent(event);
    }
}

void CVormixOculusQuest::mouseReleaseEvent(QMouseEvent* event)
{
    drag.release(event);
    QDialog::mouseReleaseEvent(event);
}

namespace {

// A folder as given and as the system resolves it, so that both spellings are recognised.
QStringList spellingsOf(const QString& folder)
{
    return {QDir::cleanPath(folder), QDir(folder).canonicalPath()};
}

} // namespace

QString CVormixOculusQuest::supportReportText() const
{
    const ReportFacts known = installer->reportFacts();
    SupportFacts facts;
    facts.programVersion = QLatin1String(VORMIX_VERSION);
    facts.qtVersion = QStringLiteral("%1 (built with %2), %3")
                          .arg(QLatin1String(qVersion()), QLatin1String(QT_VERSION_STR),
                               QGuiApplication::platformName());
    facts.adbVersion = known.adbVersion;
    facts.systemVersion = QStringLiteral("%1, %2 %3, %4")
                              .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                   QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
    facts.madeAt = QDateTime::currentDateTime();
    const QString system =
        known.headsetSdkLevel >= 0 ? headsetSystemText(known.headsetSdkLevel) : QString();
    bool systemTold = false;
    for (const HeadsetView& listed : installer->headsets()) {
        ReportHeadset headset{listed.serial, listed.state, listed.model, QString()};
        if (!system.isEmpty() && listed.serial == known.headsetSdkSerial) {
            headset.system = system;
            systemTold = true;
        }
        facts.headsets.append(headset);
    }
    // The headset an Install read last, also when it has gone since.
    if (!system.isEmpty() && !systemTold) {
        facts.headsets.append({known.headsetSdkSerial, QString(), QString(), system});
    }
    facts.log = logPane->lines();
    facts.adbRuns = known.adbRuns;
    facts.serials = known.serials;
    facts.homeFolders = spellingsOf(QDir::homePath());
    facts.programFolders = spellingsOf(programRoot());
    return supportReport(facts);
}

QString CVormixOculusQuest::privatePath(const QString& path) const
{
    return withPrivatePaths(path, spellingsOf(programRoot()), spellingsOf(QDir::homePath()));
}

void CVormixOculusQuest::copySupportReport()
{
    QGuiApplication::clipboard()->setText(supportReportText());
    appendLog(LogLevel::Info, reportCopiedLine());
}

void CVormixOculusQuest::setReportFileChooser(
    std::function<QString(const QString& suggested)> chooser)
{
    reportFileChooser = std::move(chooser);
}

void CVormixOculusQuest::saveSupportReport()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    const QString suggested = folder + QLatin1Char('/') + reportFileName(QDate::currentDate());
    const QString path = reportFileChooser
                             ? reportFileChooser(suggested)
                             : QFileDialog::getSaveFileName(this, saveReportTitle(), suggested,
                                                            QStringLiteral("Text files (*.txt)"));
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write(supportReportText().toUtf8()) < 0 || !file.commit()) {
        appendLog(LogLevel::Error, reportNotSavedLine(privatePath(path), file.errorString()));
        return;
    }
    appendLog(LogLevel::Info, reportSavedLine(privatePath(path)));
}

void CVormixOculusQuest::fitToScreen()
{
    const int over = height() - screen()->availableGeometry().height();
    if (over <= 0) {
        return;
    }
    // The log gives up whole lines first; everything else is needed to work the window.
    logPane->shrinkBy(over);
    resize(width(), minimumSizeHint().height());
}

void CVormixOculusQuest::appendLog(LogLevel level, const QString& message)
{
    logPane->append(level, message);
}

void CVormixOculusQuest::on_installPushButton_clicked()
{
    installPackage();
}

void CVormixOculusQuest::on_uninstallPushButton_clicked()
{
    uninstallPackage();
}

void CVormixOculusQuest::on_closePushButton_clicked()
{
    // exit() runs no destructor, so the tracker's processes are ended here.
    installer->close();
    std::exit(0);
}

void CVormixOculusQuest::on_youtubePushButton_clicked()
{
    helpPages->openVideo();
}

void CVormixOculusQuest::on_pdfPushButton_clicked()
{
    helpPages->openGuide();
}

void CVormixOculusQuest::installPackage()
{
    startFlow(PackageOperation::Install);
}

void CVormixOculusQuest::uninstallPackage()
{
    startFlow(PackageOperation::Uninstall);
}

void CVormixOculusQuest::startFlow(PackageOperation operation)
{
    if (!installer->isBusy()) {
        // The rows of devices gone since the last click go with it.
        liveStatus->rows()->beginClick();
    }
    flowClick->run(operation);
}
