#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM, told through the event loop: the handler only writes a byte to a pipe, and
// everything else happens in stopRequested's slots. One at a time in a process; the signals' own
// handling comes back when it goes.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    bool isWatching() const { return notifier != nullptr; }

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* notifier = nullptr;
};
