#pragma once

#include "loglevel.h"

#include <QObject>
#include <QString>

class QEvent;
class QWidget;

// The two help pages in the web browser. A window that stays on top would hide the page, so it
// steps back until the user comes back to it.
class HelpPages : public QObject
{
    Q_OBJECT

public:
    explicit HelpPages(QWidget* window);

    void openVideo();
    void openGuide();

    // The window is used again (a press on it), or has lost or got the focus.
    void windowUsed();
    void windowEvent(const QEvent* event);

signals:
    void logLine(LogLevel level, const QString& text);

private:
    void open(const char* address, const QString& name);
    void setStaysOnTop(bool onTop);

    QWidget* window;
    // Set while the window has stepped back from the top for a help page, until it is used again.
    bool backOnTopWhenActivated = false;
    bool leftForHelpPage = false;
};
