// How the window behaves for the person in front of it: it moves when dragged, keys act on the
// focused control, the focus shows, help pages come to the front, and the log shows whole lines.

#include "CVormixOculusQuest.h"
#include "focusring.h"
#include "hidpi.h"
#include "logscroll.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>
#include <QWindow>
#include <QtMath>

namespace {

// Five lines of text and the one below them where the next line goes.
constexpr int logLinesShown = 5;
// What the log keeps on a screen too low for the whole window.
constexpr int logLinesFewest = 3;

} // namespace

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

    fitLogToWholeLines(logLinesShown);
    QScrollBar* scrollBar = ui.logTextEdit->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this, [this, scrollBar](int value) {
        const int top = qCeil(lineTopAt(ui.logTextEdit->document(), value));
        if (top != value) {
            scrollBar->setValue(top);
        }
    });
    // The text wraps anew when the scroll bar appears; a view that showed the newest line
    // follows it there.
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar] {
        if (logShowsNewest && scrollBar->value() == logNewestValue) {
            alignLogToWholeLines(logNewestPosition);
        }
    });
}

void CVormixOculusQuest::fitLogToWholeLines(int lines)
{
    QTextEdit* log = ui.logTextEdit;
    const qreal line = QFontMetricsF(log->document()->defaultFont()).height();
    const qreal margins = 2 * log->document()->documentMargin();
    log->setMinimumHeight(2 * log->frameWidth() + qCeil(margins + lines * line));
    log->verticalScrollBar()->setSingleStep(qCeil(line));
}

void CVormixOculusQuest::fitToScreen()
{
    const int over = height() - screen()->availableGeometry().height();
    if (over <= 0) {
        return;
    }
    // The log gives up whole lines first; everything else is needed to work the window.
    const qreal line = QFontMetricsF(ui.logTextEdit->document()->defaultFont()).height();
    fitLogToWholeLines(qMax(logLinesFewest, logLinesShown - qCeil(over / line)));
    resize(width(), minimumSizeHint().height());
}

void CVormixOculusQuest::alignLogToWholeLines(int newestLinePosition)
{
    QScrollBar* scrollBar = ui.logTextEdit->verticalScrollBar();
    const QTextDocument* document = ui.logTextEdit->document();
    // The end of the log, or the newest line's start when that line is taller than the view.
    const qreal bottom = lineTopAt(document, scrollBar->maximum());
    const qreal newest = lineTopOfPosition(document, newestLinePosition);
    scrollBar->setValue(qCeil(qMin(bottom, newest)));
    logShowsNewest = true;
    logNewestPosition = newestLinePosition;
    logNewestValue = scrollBar->value();
}

void CVormixOculusQuest::reject()
{
    if (packageWorkRunning) {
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
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    dragPending = true;
    dragOffset = event->windowPos().toPoint();
    if (backOnTopWhenActivated) {
        backOnTopWhenActivated = false;
        setStaysOnTop(true);
    }
}

void CVormixOculusQuest::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || (!dragPending && !draggingByHand)) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // Handed to the window system once the mouse moves, not at the press: a plain click must
    // not leave the window manager waiting for a release that has already happened. Its own
    // move also works where a program may not place its windows.
    if (dragPending) {
        dragPending = false;
        // The toolkit may not have heard where the window manager placed the window, and would
        // hand it a wrong start; the pointer's own screen position tells the truth.
        const QPoint placed = event->globalPos() - event->windowPos().toPoint();
        if (pos() != placed) {
            move(placed);
        }
        draggingByHand = !(windowHandle() && windowHandle()->startSystemMove());
    }
    if (draggingByHand) {
        move(event->globalPos() - dragOffset);
    }
}

void CVormixOculusQuest::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragPending = false;
        draggingByHand = false;
    }
    QDialog::mouseReleaseEvent(event);
}

void CVormixOculusQuest::openHelpPage(const char* address, const QString& name)
{
    const QUrl url(QString::fromLatin1(address), QUrl::TolerantMode);
    if (!QDesktopServices::openUrl(url)) {
        appendLog(LogLevel::Error,
                  QStringLiteral("Cannot open the %1: no web browser answered. Its address: %2")
                      .arg(name, url.toString().toHtmlEscaped()));
        return;
    }
    // A window that stays on top would hide the page; it steps back until it is used again.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        setStaysOnTop(false);
        backOnTopWhenActivated = true;
        leftForHelpPage = false;
    }
}

void CVormixOculusQuest::setStaysOnTop(bool onTop)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // Told to the window system directly: setWindowFlags would hide and show the window again.
    overrideWindowFlags(flags);
    if (windowHandle()) {
        windowHandle()->setFlags(flags);
    }
}

bool CVormixOculusQuest::event(QEvent* event)
{
    if (backOnTopWhenActivated) {
        if (event->type() == QEvent::WindowDeactivate) {
            leftForHelpPage = true;
        } else if (event->type() == QEvent::WindowActivate && leftForHelpPage) {
            backOnTopWhenActivated = false;
            setStaysOnTop(true);
        }
    }
    return QDialog::event(event);
}
