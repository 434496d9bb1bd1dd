#include "CVormixOculusQuest.h"

#include "adbcommands.h"
#include "adbsession.h"
#include "adbtext.h"
#include "devicelines.h"
#include "devicetracker.h"
#include "flowclick.h"
#include "flowwords.h"
#include "focusring.h"
#include "helppages.h"
#include "hidpi.h"
#include "livestatus.h"
#include "logpane.h"
#include "packageflows.h"
#include "removalquestion.h"
#include "runhistory.h"
#include "runprogress.h"
#include "runwatch.h"
#include "serverprobe.h"
#include "shippedpackage.h"
#include "simulatedheadset.h"
#include "startup.h"
#include "supportreport.h"
#include "tiedchildprocess.h"
#include "vieweronheadset.h"
#include "viewerpackage.h"
#include "windowclose.h"
#include "windowwords.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

namespace {

// Centred once in the content area, not stretched, so the button shows just its picture. Rules
// name the kind of widget they are for: a rule for all would also style the button's tooltip.
const char imageButtonStyle[] =
    "QToolButton { background-image:url(%0); background-repeat:no-repeat; "
    "background-position: center; background-origin: content; }";
// The tooltips of all controls: light on dark, as the window.
const char windowStyle[] = "* { background-color: #2d2d2d; } "
                           "QToolTip { color: #cccccc; background-color: #222222; "
                           "border: 1px solid #e2b639; padding: 2px; }";

// Disabled while a flow runs: a dark, muted amber that no one takes for a live button, with a
// label that stays legible (over 4:1 as the style shades it).
const char flowButtonStyle[] =
    "QPushButton { background-color: #e2b639; color: #222222; } "
    "QPushButton:disabled { background-color: #3d392b; color: #cccccc; }";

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
    ui.closePushButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #2d2d2d; color: #cccccc; }"));
    ui.frame->setStyleSheet(QStringLiteral("border: 2px; background-color: #222222;"));
    ui.installationLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    ui.welcomeLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    ui.logTextEdit->setStyleSheet(QLatin1String(logStyle));
    ui.logTextEdit->setUpdatesEnabled(true);
    setStyleSheet(QLatin1String(windowStyle));
    // The welcome text wraps to as many lines as the desktop's font needs.
    const QMargins welcomeMargins = ui.horizontalLayout_3->contentsMargins();
    ui.welcomeLabel->setMinimumHeight(
        ui.welcomeLabel->heightForWidth(width() - welcomeMargins.left() - welcomeMargins.right()));
    prepareWindowForPeople();
    logPane = new CLogPane(ui.logTextEdit);
    connect(logPane, &CLogPane::reportRequested, this, &CVormixOculusQuest::copySupportReport);
    helpPages = new CHelpPages(this);
    connect(helpPages, &CHelpPages::logLine, this, &CVormixOculusQuest::appendLog);

    adbPath = QStringLiteral("./../libexec/adb");
    apkPath = QStringLiteral("./../Resources/VormixVRViewer.apk");
    // Deliberately without a parent: it serves every adb run until the process ends.
    adbProcess = new AdbProcess();
    adbSession = new AdbSession(adbProcess, this);

    // Right under the buttons; the form's own widgets stay as they are.
    liveStatus = new CLiveStatus(this);
    ui.verticalLayout->insertWidget(ui.verticalLayout->indexOf(ui.horizontalLayout_2) + 1,
                                    liveStatus);
    deviceTracker = new DeviceTracker(adbPath, this);
    connect(deviceTracker, &DeviceTracker::statusChanged, liveStatus,
            &CLiveStatus::showHeadsetStatus);
    // After the first adb run the server is up, so the tracker does not race it to start one.
    connect(adbSession, &AdbSession::runEnded, deviceTracker, &DeviceTracker::start);

    // The one headset that adb lists.
    flows = new PackageFlows(adbSession, {adbPath, apkPath, programFolderUnusable(), {}}, this);
    serverGate = new AdbServerGate(adbPath, this);
    flows->setServerGate(serverGate);
    // A wake-up that the gate held back ran no adb: the status tells why all the same.
    connect(serverGate, &AdbServerGate::checked, deviceTracker,
            [this](const AdbServerCheck& check) {
                if (!check.clientMayRun()) {
                    deviceTracker->start();
                }
            });
    runWatch = new RunWatch(deviceTracker, adbSession, this);
    flows->setRunWatch(runWatch);
    flowClick = new CFlowClick(flows, {ui.installPushButton, ui.uninstallPushButton}, this);
    connect(flows, &PackageFlows::logLine, this, &CVormixOculusQuest::appendLog);
    connect(flows, &PackageFlows::runStarted, this,
            [this](PackageOperation operation, const QString&, qint64 processId) {
                if (operation == PackageOperation::Install) {
                    liveStatus->progress()->beginInstall(processId,
                                                         QFileInfo(apkPath).absoluteFilePath());
                } else {
                    liveStatus->progress()->beginRemoval();
                }
            });
    connect(flows, &PackageFlows::waiting, liveStatus->progress(), &CRunProgress::beginWait);
    connect(flows, &PackageFlows::runFinished, liveStatus->progress(), &CRunProgress::finish);
    // A click that ends before its long run leaves no row behind.
    connect(flows, &PackageFlows::busyChanged, liveStatus->progress(), [this](bool busy) {
        if (!busy) {
            liveStatus->progress()->finish();
        }
    });

    // The viewer on the ready headset, beside its status; asked again after every verdict.
    shippedPackage = new ShippedPackage(apkPath, this);
    liveStatus->setShippedPackage(shippedPackage->manifest());
    connect(shippedPackage, &ShippedPackage::changed, this,
            [this] { liveStatus->setShippedPackage(shippedPackage->manifest()); });
    viewerOnHeadset = new ViewerOnHeadset(adbPath, flows, this);
    viewerOnHeadset->setServerGate(serverGate);
    connect(deviceTracker, &DeviceTracker::statusChanged, viewerOnHeadset,
            [this](const HeadsetStatus& status, const QString&) {
                viewerOnHeadset->ask(status.kind == HeadsetStatus::Ready ? status.serial
                                                                         : QString());
            });
    connect(viewerOnHeadset, &ViewerOnHeadset::answered, liveStatus, &CLiveStatus::showViewer);

    // Uninstall asks before it deletes anything.
    removalQuestion = new CRemovalQuestion(this);
    focusRing->addStop(removalQuestion->cancelButton());
    focusRing->addStop(removalQuestion->removeButton());
    connect(flows, &PackageFlows::removalConfirmationNeeded, removalQuestion, [this] {
        const bool ready = deviceTracker->status().kind == HeadsetStatus::Ready;
        removalQuestion->ask(ready ? deviceTracker->status().serial : QString(),
                             ready ? deviceTracker->model() : QString());
    });
    connect(removalQuestion, &CRemovalQuestion::answered, flows, &PackageFlows::confirmRemoval);
    connect(deviceTracker, &DeviceTracker::statusChanged, removalQuestion,
            &CRemovalQuestion::follow);
    // Until the flow words it itself, a question withdrawn ends as a Cancel: nothing is removed.
    connect(removalQuestion, &CRemovalQuestion::withdrawn, flows,
            [this] { flows->confirmRemoval(false); });
    windowClose = new CWindowClose(this, removalQuestion, liveStatus->progress());
    connect(flows, &PackageFlows::busyChanged, windowClose, &CWindowClose::runBusy);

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
    if (programFolderUnusable()) {
        // The relative paths would name another folder's files.
        appendLog(LogLevel::Error, programFolderLine());
        return;
    }
    if (!QFile::exists(adbPath)) {
        appendLog(LogLevel::Error, cannotFindAdbLine());
    }
    if (!QFile::exists(apkPath)) {
        appendLog(LogLevel::Error, cannotFindApkLine());
    } else if (!shippedPackage->isReadable()) {
        appendLog(LogLevel::Error, unreadablePackageLine(shippedPackage->manifest().read));
    }
}

CVormixOculusQuest::~CVormixOculusQuest()
{
    // Before the members that its signals reach are gone.
    delete deviceTracker;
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

    focusRing = new CFocusRing(this);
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
        QTimer::singleShot(0, flows, &PackageFlows::wakeUp);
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

void CVormixOculusQuest::copySupportReport()
{
    SupportFacts facts;
    facts.programVersion = QLatin1String(VORMIX_VERSION);
    if (deviceTracker->clientVersion() >= 0) {
        facts.adbVersion = QStringLiteral("Android Debug Bridge version 1.0.%1")
                               .arg(deviceTracker->clientVersion());
    }
    facts.headsetModel = deviceTracker->model();
    // Known once an Install has asked the headset; not told of another one that is ready now.
    const HeadsetStatus& status = deviceTracker->status();
    const bool another = status.kind == HeadsetStatus::Ready && status.serial != flows->headset();
    const int sdkLevel = another ? -1 : flows->sdkLevelOf(flows->headset());
    if (sdkLevel >= 0) {
        facts.headsetSystem = headsetSystemText(sdkLevel);
    }
    facts.log = ui.logTextEdit->toPlainText();
    facts.adbRuns = recordedAdbRuns();
    // Every serial that adb named, in the listing now or in any run's answer since the start.
    for (const DeviceLine& device : deviceTracker->latestListing()) {
        facts.serials.append(device.serial);
    }
    for (const QString& run : facts.adbRuns) {
        for (const DeviceLine& device : readDeviceLines(run)) {
            facts.serials.append(device.serial);
        }
    }
    facts.serials.append(flows->headset());
    QGuiApplication::clipboard()->setText(supportReport(facts));
    appendLog(LogLevel::Info, reportCopiedLine());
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
    deviceTracker->stop();
    serverGate->stop();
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

bool CVormixOculusQuest::runAdbCommand(QStringList arguments, QString& output, QString& errors,
                                       bool removeLineBreaks, bool waitForFinish)
{
    if (programFolderUnusable()) {
        return false;
    }
    if (!waitForFinish) {
        return adbSession->start(adbPath, arguments, AdbSession::noTimeLimit);
    }
    const AdbRunResult& run = adbSession->run(adbPath, arguments, adbSession->timeLimit());
    output = adbBytesToText(removeLineBreaks ? withoutLineBreaks(run.standardOutput)
                                             : run.standardOutput);
    errors = adbBytesToText(run.standardError);
    return run.started && !run.crashed && !run.timedOut && !run.aborted;
}

QString CVormixOculusQuest::getDeviceID(bool& authorized)
{
    QString output;
    QString errors;
    runAdbCommand(AdbCommand::devices(), output, errors, false, true);
    const DeviceListing listing = parseDeviceListing(output);
    // None or several: the caller's preset stands.
    if (listing.deviceCount == 1) {
        authorized = listing.state == QLatin1String("device");
    }
    return readyHeadsetSerial(listing);
}

QString CVormixOculusQuest::getExternalStorage()
{
    QString root;
    QString errors;
    runAdbCommand(AdbCommand::storageRoot(), root, errors, true, true);
    return root;
}

QString CVormixOculusQuest::getInstalledPackageID()
{
    QString listing;
    QString errors;
    runAdbCommand(packageListArguments(), listing, errors, false, true);
    return listsViewerPackage(listing) ? QString::fromLatin1(viewerPackageName) : QString();
}

bool CVormixOculusQuest::installPackage()
{
    return flowClick->run(PackageOperation::Install);
}

bool CVormixOculusQuest::uninstallPackage()
{
    return flowClick->run(PackageOperation::Uninstall);
}
