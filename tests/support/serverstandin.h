#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// An adb server as far as the gate can tell: it answers "host:version" with its version, or says
// nothing at all, and records every service it is asked for. With `tracks`, it also takes
// "host:track-devices" as a server does: "OKAY", an empty list, and the connection kept open.
class ServerStandIn : public QObject
{
public:
    ServerStandIn(int serverVersion, bool answers) : version(serverVersion), silent(!answers)
    {
        listening = server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connections << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.serverPort()));
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray& request = pending[socket];
        request += socket->readAll();
        const int length = request.left(4).toInt(nullptr, 16);
        if (request.size() < 4 + length) {
            return;
        }
        const QByteArray service = request.mid(4, length);
        services << QString::fromLatin1(service);
        if (!silent && service == "host:version") {
            socket->write("OKAY" + QByteArray("0004") +
                          QByteArray::number(version, 16).rightJustified(4, '0'));
        }
        if (tracks && service == "host:track-devices") {
            socket->write("OKAY0000");
        }
    }

    // Nothing runs at the address any more.
    void stop() { server.close(); }
    // As a server that ends: every connection it holds is closed.
    void end()
    {
        stop();
        for (QTcpSocket* socket : connections) {
            socket->close();
        }
    }

    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> pending;
    QStringList services;
    QList<QTcpSocket*> connections;
    int version;
    bool silent;
    bool tracks = false;
    bool listening = false;
};
