#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's web browser: set it as the handler of https addresses
// (QDesktopServices::setUrlHandler("https", &catcher, "open")) and it keeps what it was asked
// to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};
