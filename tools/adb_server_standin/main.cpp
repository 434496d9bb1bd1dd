// A stand-in adb server: it answers the adb client's and the program's host services the way
// adb's server does, from what the test gives it, and journals every request.
//
//   adb_server_standin --port P [--host H] [--version N] [--journal FILE] [--devices FILE]
//                      [--silent | --garble] [--die-on-kill]
//
// Prints "listening PORT" once it listens. The devices file holds one device a line,
// "SERIAL<TAB>STATE" with optional blank-separated fields after (product:x model:y ...); it is read
// at each request, and a tracking gets a new frame whenever it changes. --silent takes the
// connections and never answers; --garble answers every request with bytes that are not adb's.
// host:kill is journalled and answered, but the server lives on
// unless --die-on-kill is given.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {

QByteArray framed(const QByteArray& payload)
{
    return QByteArray::number(payload.size(), 16).rightJustified(4, '0') + payload;
}

class StandIn : public QObject
{
public:
    StandIn(int version, QString journalPath, QString devicesPath, bool silent, bool garble,
            bool dieOnKill)
        : serverVersion(version), journal(std::move(journalPath)),
          devicesFile(std::move(devicesPath)), neverAnswers(silent), garbles(garble),
          dies(dieOnKill)
    {
        connect(&server, &QTcpServer::newConnection, this, &StandIn::onConnection);
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, this, &StandIn::sendChangedListing);
        watch.start();
    }

    bool listen(const QHostAddress& host, quint16 port) { return server.listen(host, port); }
    quint16 port() const { return server.serverPort(); }

private:
    // "SERIAL<TAB>STATE[ fields]" lines, without the fields ("host:devices") or with them.
    QByteArray listing(bool longForm) const
    {
        QFile file(devicesFile);
        if (devicesFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            return QByteArray();
        }
        QByteArray result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int tab = line.indexOf('\t');
            if (tab <= 0) {
                continue;
            }
            const QByteArray serial = line.left(tab);
            const QList<QByteArray> rest = line.mid(tab + 1).split(' ');
            if (longForm) {
                result += serial.leftJustified(22, ' ') + ' ' + rest.join(' ') + '\n';
            } else {
                result += serial + '\t' + rest.value(0) + '\n';
            }
        }
        return result;
    }

    void record(const QByteArray& service) const
    {
        QFile file(journal);
        if (!journal.isEmpty() && file.open(QIODevice::Append)) {
            file.write(service + '\n');
        }
    }

    void onConnection()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
        }
    }

    void onRequest(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        if (buffer.size() < 4) {
            return;
        }
        bool ok = false;
        const int length = buffer.left(4).toInt(&ok, 16);
        if (!ok) {
            socket->write("FAIL" + framed("bad request length"));
            socket->disconnectFromHost();
            return;
        }
        if (buffer.size() < 4 + length) {
            return;
        }
        const QByteArray service = buffer.mid(4, length);
        pending.remove(socket);
        record(service);
        if (neverAnswers) {
            return;
        }
        if (garbles) {
            socket->write("HTTP/1.1 400 Bad Request\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (service == "host:version") {
            socket->write("OKAY" +
                          framed(QByteArray::number(serverVersion, 16).rightJustified(4, '0')));
            socket->disconnectFromHost();
        } else if (service == "host:kill") {
            socket->write("OKAY");
            socket->disconnectFromHost();
            if (dies) {
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        } else if (service == "host:devices" || service == "host:devices-l") {
            socket->write("OKAY" + framed(listing(service == "host:devices-l")));
            socket->disconnectFromHost();
        } else if (service == "host:track-devices") {
            socket->write("OKAY" + framed(listing(false)));
            trackers.append(socket);
            lastListing = listing(false);
        } else {
            socket->write("FAIL" + framed("unknown host service"));
            socket->disconnectFromHost();
        }
    }

    void sendChangedListing()
    {
        const QByteArray now = listing(false);
        if (now == lastListing) {
            return;
        }
        lastListing = now;
        for (const QPointer<QTcpSocket>& socket : trackers) {
            if (socket) {
                socket->write(framed(now));
            }
        }
    }

    QTcpServer server;
    QTimer watch;
    QHash<QTcpSocket*, QByteArray> pending;
    QList<QPointer<QTcpSocket>> trackers;
    QByteArray lastListing;
    int serverVersion;
    QString journal;
    QString devicesFile;
    bool neverAnswers;
    bool garbles;
    bool dies;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption port("port", "port to listen on (0: any)", "P", "0");
    const QCommandLineOption host("host", "address to listen on", "H", "127.0.0.1");
    const QCommandLineOption version("version", "the server version it tells", "N", "41");
    const QCommandLineOption journal("journal", "file that receives every request", "FILE");
    const QCommandLineOption devices("devices", "file with the device listing", "FILE");
    const QCommandLineOption silent("silent", "accept and never answer");
    const QCommandLineOption garble("garble", "answer with bytes that are not adb's");
    const QCommandLineOption dieOnKill("die-on-kill", "end on host:kill");
    parser.addOptions({port, host, version, journal, devices, silent, garble, dieOnKill});
    parser.process(app);

    StandIn standIn(parser.value(version).toInt(), parser.value(journal), parser.value(devices),
                    parser.isSet(silent), parser.isSet(garble), parser.isSet(dieOnKill));
    if (!standIn.listen(QHostAddress(parser.value(host)), parser.value(port).toUShort())) {
        std::fprintf(stderr, "cannot listen on %s:%s\n", qPrintable(parser.value(host)),
                     qPrintable(parser.value(port)));
        return 1;
    }
    std::printf("listening %u\n", standIn.port());
    std::fflush(stdout);
    return app.exec();
}
