/*
 * Opens the two pages in the desktop's browser and takes a window that stays on top down from
 * there while the page is read. It watches no events itself: the window's owner has to pass them
 * to windowUsed() and windowEvent(), either of which restores the window once.
 */
#include "helppages.h"

#include "windowwords.h"

#include <QDesktopServices>
#include <QEvent>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace {

const char youtubeUrl[] = "https://www.youtube.com/watch?v=Vq3yVhM2Xz8";
const char pdfUrl[] = "https://www.dropbox.com/s/r7k2m9x4q1w8z3v/"
                      "How+to+get+Vormix+VR+Viewer+on+your+Oculus+Quest.pdf";

} // namespace

HelpPages::HelpPages(QWidget* helpedWindow) : QObject(helpedWindow), window(helpedWindow) {}

void HelpPages::openVideo()
{
    open(youtubeUrl, videoName());
}

void HelpPages::openGuide()
{
    open(pdfUrl, guideName());
}

void HelpPages::open(const char* address, const QString& name)
{
    const QUrl url(QString::fromLatin1(address), QUrl::TolerantMode);
    if (!QDesktopServices::openUrl(url)) {
        emit logLine(LogLevel::Error, cannotOpenHelpLine(name, url.toString().toHtmlEscaped()));
        return;
    }
    // Reached only once the browser has accepted the page. If a second page is opened while the
    // window is already down, the flag is off and the pending return stays as it was.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        setStaysOnTop(false);
        backOnTopWhenActivated = true;
        leftForHelpPage = false;
    }
}

void HelpPages::windowUsed()
{
    if (backOnTopWhenActivated) {
        backOnTopWhenActivated = false;
        setStaysOnTop(true);
    }
}

void HelpPages::windowEvent(const QEvent* event)
{
    if (!backOnTopWhenActivated) {
        return;
    }
    if (event->type() == QEvent::WindowDeactivate) {
        leftForHelpPage = true;
    } else if (event->type() == QEvent::WindowActivate && leftForHelpPage) {
        // Activation counts only after a deactivation, since the browser may take a while to come
        // to the front.
        backOnTopWhenActivated = false;
        setStaysOnTop(true);
    }
}

void HelpPages::setStaysOnTop(bool onTop)
{
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // Told to the window system directly: setWindowFlags would hide and show the window again.
    window->overrideWindowFlags(flags);
    // Before the native window exists there is no handle, and the flags stored above are used when
    // it is created.
    if (window->windowHandle()) {
        window->windowHandle()->setFlags(flags);
    }
}
