// A simulated headset for tests: an adb device on 127.0.0.1 that the real adb client connects to.
#include "adbdevice.h"
#include "headset.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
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
        QStringLiteral("Simulated headset: an adb device listening on 127.0.0.1.\n"
                       "Lines on standard input: 'unplug' closes every connection and stops "
                       "listening; 'plug' listens on the same port again."));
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
    const QCommandLineOption versionsFile(
        QStringLiteral("versions-file"),
        QStringLiteral("Installed packages' versions, one a line: NAME versionCode=N minSdk=N "
                       "targetSdk=N versionName=TEXT; rewritten after each change. Packages "
                       "without a line report versionCode 1, versionName 1.0."),
        QStringLiteral("FILE"));
    const QCommandLineOption sdkLevel(
        QStringLiteral("sdk-level"),
        QStringLiteral("ro.build.version.sdk; packages needing a later one are refused "
                       "(default 29)."),
        QStringLiteral("N"), QStringLiteral("29"));
    const QCommandLineOption freeSpace(
        QStringLiteral("free-space-bytes"),
        QStringLiteral("Bytes free on /data. A package larger is refused before its bytes come, "
                       "one larger than half of it after (default 64 GiB)."),
        QStringLiteral("N"), QString::number(uint64_t{64} << 30));
    const QCommandLineOption successWithoutInstall(
        QStringLiteral("success-without-install"),
        QStringLiteral("Answer installs with Success but keep the packages as they were."));
    const QCommandLineOption stall(QStringLiteral("install-stall-ms"),
                                   QStringLiteral("Wait this long before answering an install."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dropInstall(
        QStringLiteral("drop-during-install"),
        QStringLiteral("Close the connection when the package's bytes start to arrive."));
    const QCommandLineOption refuseInstall(QStringLiteral("refuse-install"),
                                           QStringLiteral("Answer installs with Failure [REASON]."),
                                           QStringLiteral("REASON"));
    const QCommandLineOption refuseUninstall(
        QStringLiteral("refuse-uninstall"),
        QStringLiteral("Answer removals with Failure [REASON]; the package stays."),
        QStringLiteral("REASON"));
    const QCommandLineOption model(
        QStringLiteral("model"),
        QStringLiteral("ro.product.model to report (default Quest); no ':', ';' or '='."),
        QStringLiteral("NAME"), QStringLiteral("Quest"));
    const QCommandLineOption product(
        QStringLiteral("product"),
        QStringLiteral("ro.product.name and ro.product.device to report (default vr_sim); no "
                       "':', ';' or '='."),
        QStringLiteral("NAME"), QStringLiteral("vr_sim"));
    const QCommandLineOption authorizeAfter(
        QStringLiteral("authorize-after-ms"),
        QStringLiteral("Ask the host to be allowed, and allow it this long after its key came."),
        QStringLiteral("N"));
    const QCommandLineOption installRate(QStringLiteral("install-bytes-per-second"),
                                         QStringLiteral("Take in a streamed package at this rate."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dropUninstall(
        QStringLiteral("drop-during-uninstall"),
        QStringLiteral("Close the connection when a removal arrives, without answering it."));
    const QCommandLineOption unplugUninstall(
        QStringLiteral("unplug-during-uninstall"),
        QStringLiteral("Go away when a removal arrives, as if unplugged, until 'plug'."));
    const QCommandLineOption unplugCleanup(
        QStringLiteral("unplug-after-cleanup"),
        QStringLiteral("Go away right after answering an rm, as if unplugged, until 'plug'."));
    const QCommandLineOption unplugDuringCleanup(
        QStringLiteral("unplug-during-cleanup"),
        QStringLiteral("Go away in the middle of an rm, as if unplugged, after removing N of its "
                       "paths (0: as it opens), until 'plug'."),
        QStringLiteral("N"));
    const QCommandLineOption maxPayload(
        QStringLiteral("max-payload"),
        QStringLiteral("Largest message payload advertised and sent (default 1048576)."),
        QStringLiteral("BYTES"), QStringLiteral("1048576"));
    const QCommandLineOption batteryLevel(
        QStringLiteral("battery-level"),
        QStringLiteral(
            "The battery's level in per cent, as dumpsys battery tells it (default 78)."),
        QStringLiteral("N"), QStringLiteral("78"));
    const QCommandLineOption batteryCharging(
        QStringLiteral("battery-charging"),
        QStringLiteral("The battery charges on USB (full at 100); without it, on battery."));
    parser.addOptions({batteryLevel, batteryCharging});
    parser.addOptions({port,
                       unauthorized,
                       externalStorage,
                       storage,
                       packagesFile,
                       stall,
                       dropInstall,
                       refuseInstall,
                       refuseUninstall,
                       model,
                       authorizeAfter,
                       installRate,
                       dropUninstall,
                       unplugUninstall,
                       unplugCleanup,
                       maxPayload,
                       versionsFile,
                       sdkLevel,
                       freeSpace,
                       successWithoutInstall,
                       product,
                       unplugDuringCleanup});
    parser.process(app);

    uint64_t portNumber = 0;
    uint64_t stallMs = 0;
    uint64_t payload = 0;
    uint64_t authorizeMs = 0;
    uint64_t bytesPerSecond = 0;
    if (!parser.isSet(port) || !parseNumber(parser.value(port), 65535, portNumber)) {
        std::fprintf(stderr, "sim_headset: --port P is required (0..65535)\n");
        return 2;
    }
    if (!parseNumber(parser.value(stall), 86400000, stallMs)) {
        std::fprintf(stderr, "sim_headset: --install-stall-ms needs a number of milliseconds\n");
        return 2;
    }
    if (parser.isSet(authorizeAfter) &&
        !parseNumber(parser.value(authorizeAfter), 86400000, authorizeMs)) {
        std::fprintf(stderr, "sim_headset: --authorize-after-ms needs a number of milliseconds\n");
        return 2;
    }
    if (!parseNumber(parser.value(installRate), uint64_t{1} << 40, bytesPerSecond)) {
        std::fprintf(stderr, "sim_headset: --install-bytes-per-second needs a number\n");
        return 2;
    }
    uint64_t level = 0;
    uint64_t freeBytes = 0;
    if (!parseNumber(parser.value(sdkLevel), 1000, level) || level < 1) {
        std::fprintf(stderr, "sim_headset: --sdk-level needs a level from 1 to 1000\n");
        return 2;
    }
    if (!parseNumber(parser.value(freeSpace), uint64_t{1} << 50, freeBytes)) {
        std::fprintf(stderr, "sim_headset: --free-space-bytes needs a number of bytes\n");
        return 2;
    }
    uint64_t battery = 0;
    if (!parseNumber(parser.value(batteryLevel), 100, battery)) {
        std::fprintf(stderr, "sim_headset: --battery-level needs a per cent from 0 to 100\n");
        return 2;
    }
    // The banner separates its properties with these; adb's listing, its words with blanks.
    const QRegularExpression notInAWord(QStringLiteral("[:;=\\s]"));
    const QString modelName = parser.value(model);
    if (modelName.isEmpty() || modelName.contains(notInAWord)) {
        std::fprintf(stderr, "sim_headset: --model must be a word without ':', ';' or '='\n");
        return 2;
    }
    const QString productName = parser.value(product);
    if (productName.isEmpty() || productName.contains(notInAWord)) {
        std::fprintf(stderr, "sim_headset: --product must be a word without ':', ';' or '='\n");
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
    config.versionsFile = parser.value(versionsFile).toStdString();
    config.sdkLevel = static_cast<int>(level);
    config.freeSpaceBytes = freeBytes;
    config.batteryLevel = static_cast<int>(battery);
    config.batteryCharging = parser.isSet(batteryCharging);
    config.successWithoutInstall = parser.isSet(successWithoutInstall);
    config.unauthorized = parser.isSet(unauthorized);
    config.installStallMs = static_cast<int>(stallMs);
    config.dropDuringInstall = parser.isSet(dropInstall);
    if (parser.isSet(refuseInstall)) {
        config.refuseInstall = parser.value(refuseInstall).toStdString();
    }
    config.maxPayload = static_cast<uint32_t>(payload);
    config.model = modelName.toStdString();
    config.product = productName.toStdString();
    if (parser.isSet(refuseUninstall)) {
        config.refuseUninstall = parser.value(refuseUninstall).toStdString();
    }
    if (parser.isSet(authorizeAfter)) {
        config.authorizeAfterMs = static_cast<int>(authorizeMs);
    }
    config.installBytesPerSecond = bytesPerSecond;
    config.dropDuringUninstall = parser.isSet(dropUninstall);
    config.unplugDuringUninstall = parser.isSet(unplugUninstall);
    config.unplugAfterCleanup = parser.isSet(unplugCleanup);
    if (parser.isSet(unplugDuringCleanup)) {
        uint64_t paths = 0;
        if (!parseNumber(parser.value(unplugDuringCleanup), 1000, paths)) {
            std::fprintf(stderr, "sim_headset: --unplug-during-cleanup needs a number of paths\n");
            return 2;
        }
        config.unplugDuringCleanupAfter = static_cast<int>(paths);
    }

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

    // A test plugs and unplugs the headset through its standard input.
    QSocketNotifier control(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray controlInput;
    QObject::connect(&control, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            control.setEnabled(false); // end of input: the headset stays as it is
            return;
        }
        controlInput.append(buffer, static_cast<int>(got));
        int newline = 0;
        while ((newline = controlInput.indexOf('\n')) >= 0) {
            const QByteArray line = controlInput.left(newline).trimmed();
            controlInput.remove(0, newline + 1);
            if (line == "unplug") {
                device.unplug();
            } else if (line == "plug") {
                device.plug();
            } else if (!line.isEmpty()) {
                std::fprintf(stderr, "sim_headset: unknown control line '%s'\n", line.constData());
            }
        }
    });
    const int rc = app.exec();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return rc;
}
