// A simulated headset for tests: an adb device on 127.0.0.1 that the real adb client connects to.
#include "adbdevice.h"
#include "headset.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

bool parseNumber(const QString& text, uint64_t limit, uint64_t& value)
{
    bool ok = false;
    value = text.toULongLong(&ok);
    return ok && value <= limit;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sim_headset"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated headset: an adb device listening on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port to listen on; 0 picks a free one."),
                                  QStringLiteral("P"));
    const QCommandLineOption unauthorized(QStringLiteral("unauthorized"),
                                          QStringLiteral("Never accept the host's key."));
    const QCommandLineOption externalStorage(
        QStringLiteral("external-storage"),
        QStringLiteral("Value of EXTERNAL_STORAGE (default /sdcard)."), QStringLiteral("VALUE"),
        QStringLiteral("/sdcard"));
    const QCommandLineOption storage(QStringLiteral("storage"),
                                     QStringLiteral("Folder standing for the external storage."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption packagesFile(
        QStringLiteral("packages-file"),
        QStringLiteral("Installed package names, one a line; rewritten after each change."),
        QStringLiteral("FILE"));
    const QCommandLineOption stall(QStringLiteral("install-stall-ms"),
                                   QStringLiteral("Wait this long before answering an install."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dropInstall(
        QStringLiteral("drop-during-install"),
        QStringLiteral("Close the connection when the package's bytes start to arrive."));
    const QCommandLineOption refuseInstall(QStringLiteral("refuse-install"),
                                           QStringLiteral("Answer installs with Failure [REASON]."),
                                           QStringLiteral("REASON"));
    const QCommandLineOption maxPayload(
        QStringLiteral("max-payload"),
        QStringLiteral("Largest message payload advertised and sent (default 1048576)."),
        QStringLiteral("BYTES"), QStringLiteral("1048576"));
    parser.addOptions({port, unauthorized, externalStorage, storage, packagesFile, stall,
                       dropInstall, refuseInstall, maxPayload});
    parser.process(app);

    uint64_t portNumber = 0;
    uint64_t stallMs = 0;
    uint64_t payload = 0;
    if (!parser.isSet(port) || !parseNumber(parser.value(port), 65535, portNumber)) {
        std::fprintf(stderr, "sim_headset: --port P is required (0..65535)\n");
        return 2;
    }
    if (!parseNumber(parser.value(stall), 86400000, stallMs)) {
        std::fprintf(stderr, "sim_headset: --install-stall-ms needs a number of milliseconds\n");
        return 2;
    }
    if (!parseNumber(parser.value(maxPayload), sim::adb::kMaxPayload, payload) || payload < 64) {
        std::fprintf(stderr, "sim_headset: --max-payload must be 64..1048576\n");
        return 2;
    }

    sim::HeadsetConfig config;
    config.externalStorage = parser.value(externalStorage).toStdString();
    config.storageDir = parser.value(storage).toStdString();
    config.packagesFile = parser.value(packagesFile).toStdString();
    config.unauthorized = parser.isSet(unauthorized);
    config.installStallMs = static_cast<int>(stallMs);
    config.dropDuringInstall = parser.isSet(dropInstall);
    if (parser.isSet(refuseInstall)) {
        config.refuseInstall = parser.value(refuseInstall).toStdString();
    }
    config.maxPayload = static_cast<uint32_t>(payload);

    // Signals only write to a pipe; the event loop quits from there.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("sim_headset: pipe");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::Headset headset(config);
    sim::AdbDevice device(headset);
    if (!device.listen(static_cast<quint16>(portNumber))) {
        std::fprintf(stderr, "sim_headset: cannot listen on 127.0.0.1:%u: %s\n",
                     static_cast<unsigned>(portNumber),
                     device.errorString().toLocal8Bit().constData());
        return 1;
    }
    std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(device.port()));
    std::fflush(stdout);
    const int rc = app.exec();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return rc;
}
