#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Asks the adb server on 127.0.0.1 for a host service ("host:version", "host:devices") without
// the adb client, which would kill a server of another version to start its own. Never blocks:
// the answer comes as a signal.
class AdbServerProbe : public QObject
{
    Q_OBJECT

public:
    enum Outcome
    {
        NoServer, // nothing listens on the port
        Answered, // the payload holds the answer
        NoAnswer, // it took the connection but gave no usable answer in time
    };

    explicit AdbServerProbe(QObject* parent = nullptr);
    ~AdbServerProbe() override;

    void ask(quint16 port, const QByteArray& service, int timeLimitMs);
    bool isProbing() const { return fd >= 0; }

    // ANDROID_ADB_SERVER_PORT, as adb reads it, or adb's 5037.
    static quint16 serverPort();

signals:
    void finished(AdbServerProbe::Outcome outcome, const QByteArray& payload);

private:
    void onWritable();
    void onReadable();
    void finish(Outcome outcome, const QByteArray& payload = QByteArray());

    int fd = -1;
    QSocketNotifier* writeNotifier = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QTimer limit;
    QByteArray request;
    QByteArray reply;
};
