/*
 * Carries out a command line against a simulated headset: the line is parsed once, then its
 * commands run in order against the headset's config, storage and package table, with text and
 * exit codes handed back through callbacks. A command returns an exit code, which becomes the
 * status that later connectors and $? see, or a pending mark that stops the loop. A pending
 * install goes on when its bytes have arrived or the input ends, possibly after a configured
 * stall, and then the loop is entered again for the rest of the line. A pending rm or uninstall is
 * never resumed, so the session then ends without an exit code.
 */
#include "shellsession.h"

#include "apkinfo.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

namespace sim {

namespace {

// Where the package manager keeps a package's base.apk.
std::string apkPathOf(const std::string& package)
{
    // The same string is the key of headset_.apkFiles, so install, uninstall, pm path and
    // sha256sum must all build it here or they stop finding each other's entries.
    return "/data/app/" + package + "-1/base.apk";
}

const char* const kShell = "/system/bin/sh";

// Accepts plain decimal digits only, with no sign, blank or suffix, and leaves size untouched on
// failure. The limit of 18 digits keeps the value below 2^63, so strtoull cannot overflow.
bool parseSize(const std::string& text, size_t& size)
{
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    size = static_cast<size_t>(std::strtoull(text.c_str(), nullptr, 10));
    return true;
}

} // namespace

// Only stores its arguments and prepares the stall timer; nothing is parsed or run until start().
// The headset is held by reference and must outlive the session.
ShellSession::ShellSession(Headset& headset, std::string commandLine, Callbacks callbacks,
                           QObject* parent)
    : QObject(parent), headset_(headset), commandLine_(std::move(commandLine)),
      callbacks_(std::move(callbacks))
{
    // Single shot, because the handler below starts the timer again itself when it fired too soon.
    stall_.setSingleShot(true);
    stall_.setTimerType(Qt::PreciseTimer);
    connect(&stall_, &QTimer::timeout, this, [this] {
        // Timers may fire a little early; the stall is a promise that tests rely on.
        const qint64 left = headset_.config.installStallMs - stallClock_.elapsed();
        if (left > 0) {
            stall_.start(static_cast<int>(left));
            return;
        }
        // The package is taken out of the member first, since finishInstall() goes on with the
        // line and a second install there may fill pendingPackage_ again. A moved-from string has
        // no certain content, hence the clear().
        std::string package = std::move(pendingPackage_);
        pendingPackage_.clear();
        finishInstall(std::move(package));
    });
}

// Parses the whole line before anything runs, so a syntax error near its end also keeps the first
// command from running. Such a line ends with exit code 2.
void ShellSession::start()
{
    line_ = parseShellLine(commandLine_);
    if (!line_.error.empty()) {
        err(std::string(kShell) + ": " + line_.error + "\n");
        if (!cancelled_ && callbacks_.finished) {
            callbacks_.finished(2);
        }
        return;
    }
    resume();
}

void ShellSession::cancel()
{
    // The callbacks stay: one of them may be running right now.
    cancelled_ = true;
    // A package waiting out its stall is then never installed. Input that arrives later is
    // ignored, as feedInput() and pumpInstall() both check cancelled_.
    stall_.stop();
}

// Sends text to the output callback as fd 1. Empty text is dropped, so a command that has nothing
// to print causes no callback.
void ShellSession::out(const std::string& text)
{
    if (!cancelled_ && callbacks_.output && !text.empty()) {
        callbacks_.output(1, text);
    }
}

void ShellSession::err(const std::string& text)
{
    if (!cancelled_ && callbacks_.output && !text.empty()) {
        callbacks_.output(2, text);
    }
}

// Runs commands from next_ until the line ends or one is pending. It is called by start() and
// again by pumpInstall() or finishInstall() once an install has its result, so all progress is
// kept in next_ and status_, not in locals.
void ShellSession::resume()
{
    // A callback may call cancel() in the middle of a command, so the flag is read again before
    // each command and before the end is reported.
    while (!cancelled_ && next_ < line_.commands.size()) {
        // next_ moves on before the command runs, so that a nested resume() starts with the
        // following command and does not repeat this one.
        const ParsedCommand& command = line_.commands[next_++];
        // A skipped command leaves status_ alone. In "false && echo a || echo b" the first gives
        // 1, "echo a" is skipped, and "echo b" still sees 1 and runs.
        if ((command.connector == Connector::IfSuccess && status_ != 0) ||
            (command.connector == Connector::IfFailure && status_ == 0)) {
            continue;
        }
        // Built anew for each command because $? changes along the line.
        const std::map<std::string, std::string> variables{
            {"EXTERNAL_STORAGE", headset_.config.externalStorage},
            {"?", std::to_string(status_)},
            {"0", kShell}};
        const std::vector<std::string> argv = expandWords(command.words, variables);
        // Happens when all words expand to nothing, such as a lone unquoted variable that is not
        // set. There is no argv[0] to run then, and the command counts as a success.
        if (argv.empty()) {
            status_ = 0;
            continue;
        }
        const int rc = run(argv);
        if (rc == kPending) {
            // An install whose bytes are already here can finish inside this call, which then runs
            // the rest of the line through a nested resume() and reports the end. This loop must
            // therefore return and not go on. For a pending rm or uninstall the call does nothing,
            // as no package is awaited.
            pumpInstall();
            return;
        }
        status_ = rc;
    }
    if (!cancelled_ && callbacks_.finished) {
        callbacks_.finished(status_);
    }
}

// Picks the command by name and returns its exit code or kPending. argv must not be empty, which
// resume() makes sure of.
int ShellSession::run(const std::vector<std::string>& argv)
{
    std::string name = argv[0];
    // The prefix is 12 characters long, so "/system/bin/rm" and "rm" reach the same code.
    if (name.rfind("/system/bin/", 0) == 0) {
        name.erase(0, 12);
    }
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    if (name == "echo") {
        return echo(args);
    }
    if (name == "rm") {
        return rm(args);
    }
    if (name == "ls") {
        return ls(args);
    }
    if (name == "true") {
        return 0;
    }
    if (name == "false") {
        return 1;
    }
    if (name == "exit") {
        size_t code = 0;
        // Without an argument the last status is kept. A number is cut to its low byte, so 256
        // gives 0 and 300 gives 44; anything that is not a number gives 2.
        const int rc = args.empty()               ? status_
                       : parseSize(args[0], code) ? static_cast<int>(code & 0xff)
                                                  : 2;
        // Leaves resume() no further command, so the line ends with the code returned here.
        next_ = line_.commands.size();
        return rc;
    }
    if (name == "pm") {
        return packageManager(args);
    }
    if (name == "dumpsys") {
        return dumpsys(args);
    }
    if (name == "getprop") {
        return getprop(args);
    }
    if (name == "df") {
        return df(args);
    }
    if (name == "sha256sum") {
        return sha256sum(args);
    }
    if (name == "cmd") {
        if (args.empty()) {
            err("cmd: no service given\n");
            return 20;
        }
        if (args[0] != "package") {
            err("cmd: Can't find service: " + args[0] + "\n");
            return 20;
        }
        // Drops the service name, so "cmd package list packages" is handled exactly like "pm list
        // packages".
        return packageManager(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // Names the command as it was typed, with its path, and uses 127, the shell's usual code for a
    // command that is not found.
    err(std::string(kShell) + ": " + argv[0] + ": not found\n");
    return 127;
}

int ShellSession::echo(const std::vector<std::string>& args)
{
    size_t first = 0;
    bool newline = true;
    // Only a first argument of -n is an option; anywhere else it is printed like other text.
    if (!args.empty() && args[0] == "-n") {
        newline = false;
        first = 1;
    }
    std::string text;
    for (size_t i = first; i < args.size(); ++i) {
        if (i > first) {
            text += ' ';
        }
        text += args[i];
    }
    if (newline) {
        text += '\n';
    }
    out(text);
    return 0;
}

int ShellSession::rm(const std::vector<std::string>& args)
{
    // Set before the options are looked at, so even an rm that fails makes unplugsWhenDone()
    // answer true when the config asks for it.
    unplugWhenDone_ = headset_.config.unplugAfterCleanup;
    bool recursive = false;
    bool force = false;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        // The first word that is not an option ends the options, so in "rm a -f" the -f is a path.
        // A single "-" is a path too.
        if (a.size() < 2 || a[0] != '-') {
            break;
        }
        // Letters may be combined, as in -rf. The letters i and v are accepted without effect.
        for (size_t k = 1; k < a.size(); ++k) {
            if (a[k] == 'r' || a[k] == 'R') {
                recursive = true;
            } else if (a[k] == 'f') {
                force = true;
            } else if (a[k] != 'i' && a[k] != 'v') {
                err(std::string("rm: Unknown option '") + a[k] + "'\n");
                return 1;
            }
        }
    }
    if (i >= args.size()) {
        // With -f, having nothing to remove is a success, which suits a cleanup whose variables or
        // lists expand to nothing.
        if (force) {
            return 0;
        }
        err("rm: Needs 1 argument\n");
        return 1;
    }
    int rc = 0;
    // Counts the paths tried, whether or not their removal worked. With a limit of 2 the first two
    // paths are handled and the headset goes away at the third; if only two are given, the loop
    // ends first and the command answers normally.
    int removed = 0;
    for (; i < args.size(); ++i) {
        // The answer never comes: the headset is gone with the rest of the paths in place.
        if (removed == headset_.config.unplugDuringCleanupAfter && callbacks_.unplugHeadset) {
            callbacks_.unplugHeadset();
            return kPending;
        }
        ++removed;
        const Storage::Status status = headset_.storage.remove(args[i], recursive);
        // The force flag hides only a missing path. Other failures are printed and make the result
        // 1, but the remaining paths are still tried.
        if (status == Storage::Status::Ok || (force && status == Storage::Status::NotFound)) {
            continue;
        }
        err("rm: " + args[i] + ": " + Storage::describe(status) + "\n");
        rc = 1;
    }
    return rc;
}

// Lists each path in turn; one that fails prints an error and sets the result to 1 without
// stopping the others.
int ShellSession::ls(const std::vector<std::string>& args)
{
    std::vector<std::string> paths;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') {
            continue; // listing options change nothing here
        }
        paths.push_back(a);
    }
    if (paths.empty()) {
        paths.push_back(".");
    }
    int rc = 0;
    for (const std::string& path : paths) {
        std::vector<std::string> names;
        bool folder = false;
        const Storage::Status status = headset_.storage.list(path, names, folder);
        if (status != Storage::Status::Ok) {
            err("ls: " + path + ": " + Storage::describe(status) + "\n");
            rc = 1;
            continue;
        }
        std::string text;
        // The heading appears only when several paths were given, to tell their lists apart.
        if (folder && paths.size() > 1) {
            text += path + ":\n";
        }
        for (const std::string& name : names) {
            text += name + "\n";
        }
        out(text);
    }
    return rc;
}

int ShellSession::packageManager(const std::vector<std::string>& args)
{
    if (args.empty()) {
        err("Error: no command given\n");
        return 1;
    }
    const std::string& verb = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (verb == "list") {
        if (rest.empty() || rest[0] != "packages") {
            err("Error: unknown list type '" + (rest.empty() ? std::string() : rest[0]) + "'\n");
            return 1;
        }
        std::string filter;
        for (size_t i = 1; i < rest.size(); ++i) {
            // These two take a value, which must be skipped or "--user 0" would make "0" the
            // filter.
            if (rest[i] == "--user" || rest[i] == "--uid") {
                ++i;
            } else if (rest[i].empty() || rest[i][0] != '-') {
                filter = rest[i];
                break;
            }
        }
        std::string text;
        for (const std::string& name : headset_.packages.names()) {
            // The filter matches any part of the name. When it is empty, find() returns 0 for each
            // name and all packages are listed.
            if (name.find(filter) != std::string::npos) {
                text += "package:" + name + "\n";
            }
        }
        out(text);
        return 0;
    }
    if (verb == "path") {
        // The name is taken from the last argument, so options and their values may stand before
        // it. An unknown package prints nothing and gives 1.
        if (rest.empty() || !headset_.packages.contains(rest.back())) {
            return 1;
        }
        out("package:" + apkPathOf(rest.back()) + "\n");
        return 0;
    }
    if (verb == "install") {
        return install(rest);
    }
    if (verb == "uninstall") {
        return uninstall(rest);
    }
    err("Unknown command: " + verb + "\n");
    return 1;
}

// Takes the last argument that is neither an option nor an option's value as the package. The
// configured disturbances come before the removal, so with any of them in effect the package stays
// installed.
int ShellSession::uninstall(const std::vector<std::string>& args)
{
    std::string package;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--user" || args[i] == "--versionCode") {
            ++i;
        } else if (!args[i].empty() && args[i][0] != '-') {
            package = args[i];
        }
    }
    if (package.empty()) {
        err("Error: no package name given\n");
        return 1;
    }
    // The answer never comes: the session stays pending until its connection is gone.
    if (headset_.config.unplugDuringUninstall && callbacks_.unplugHeadset) {
        callbacks_.unplugHeadset();
        // No package is awaited here, so pumpInstall() ignores the pending mark and the finished
        // callback is never made.
        return kPending;
    }
    if (headset_.config.dropDuringUninstall && callbacks_.dropConnection) {
        callbacks_.dropConnection();
        return kPending;
    }
    if (headset_.config.refuseUninstall) {
        out("Failure [" + *headset_.config.refuseUninstall + "]\n");
        return 1;
    }
    if (!headset_.packages.remove(package)) {
        out("Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
        return 1;
    }
    // sha256sum looks at the kept files first, so an entry left behind would still be hashed after
    // the package is gone.
    headset_.apkFiles.erase(apkPathOf(package));
    out("Success\n");
    return 0;
}

// Reads the options and sets up packageSize_ and input_, then leaves the work to pumpInstall().
// Both sources take that road: a streamed package waits for its bytes, while a file is put into
// the input buffer at once.
int ShellSession::install(const std::vector<std::string>& args)
{
    static const char* const withValue[] = {"-i",
                                            "--user",
                                            "--abi",
                                            "-p",
                                            "--install-location",
                                            "--install-reason",
                                            "--originating-uri",
                                            "--referrer",
                                            "--pkg"};
    // Reset for each install, since one line may hold several and -r or -d must not carry over to
    // the next.
    replace_ = false;
    downgrade_ = false;
    bool streamed = false;
    std::string path;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-r") {
            replace_ = true;
        } else if (a == "-d") {
            downgrade_ = true;
        } else if (a == "-S") {
            // A size of 0 is accepted; the install then waits for nothing and an empty package
            // goes to checkApk().
            if (i + 1 >= args.size() || !parseSize(args[i + 1], packageSize_)) {
                err("Error: -S needs a size in bytes\n");
                return 1;
            }
            streamed = true;
            ++i;
        } else if (std::find(std::begin(withValue), std::end(withValue), a) !=
                   std::end(withValue)) {
            // Skips the option's value, which would otherwise be taken for the APK's path.
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            // Other installer flags do not change what is simulated.
        } else if (path.empty()) {
            path = a;
        }
    }
    if (!streamed) {
        if (path.empty()) {
            err("Error: give a package size (-S) or an APK file\n");
            return 1;
        }
        std::string bytes;
        const Storage::Status status = headset_.storage.readFile(path, bytes, kMaxInstallSize);
        if (status != Storage::Status::Ok) {
            out("Failure [INSTALL_FAILED_INVALID_URI: " + path + ": " + Storage::describe(status) +
                "]\n");
            return 1;
        }
        // The file goes in front of input that has already arrived. With a file of 10 bytes and 4
        // bytes waiting, pumpInstall() takes the first 10 and leaves the 4 for a later command.
        input_ = bytes + input_;
        packageSize_ = bytes.size();
    }
    if (packageSize_ > headset_.config.freeSpaceBytes) {
        // The installer sizes its session before it takes a byte; the shell prints the
        // exception that refusal raises. Line numbers of the frames are not known here.
        err("\nException occurred while executing:\n"
            "android.os.ParcelableException: java.io.IOException: Requested internal only, but "
            "not enough space\n"
            "\tat android.util.ExceptionUtils.wrap(ExceptionUtils.java:34)\n"
            "\tat com.android.server.pm.PackageInstallerService.createSession("
            "PackageInstallerService.java)\n"
            "\tat com.android.server.pm.PackageManagerShellCommand.doCreateSession("
            "PackageManagerShellCommand.java)\n"
            "\tat com.android.server.pm.PackageManagerShellCommand.runInstall("
            "PackageManagerShellCommand.java)\n"
            "Caused by: java.io.IOException: Requested internal only, but not enough space\n"
            "\tat com.android.internal.content.PackageHelper.resolveInstallVolume("
            "PackageHelper.java)\n");
        // Drops the bytes that have arrived so far, along with a file's bytes put there just
        // above, so that they are not read as the start of a later package.
        input_.clear();
        return 255;
    }
    // feedInput() adds nothing that would take the buffer past this limit, so a larger stream
    // could never become complete. A file needs no check here, as readFile() was given the same
    // limit.
    if (streamed && packageSize_ > kMaxInstallSize) {
        out("Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n");
        return 1;
    }
    awaitingPackage_ = true;
    return kPending;
}

// Moves a waiting install forward if it can. It is called when the install starts, when bytes
// arrive and when the input ends, and does nothing while no package is awaited.
void ShellSession::pumpInstall()
{
    if (!awaitingPackage_ || cancelled_) {
        return;
    }
    if (input_.size() < packageSize_) {
        // Too few bytes are a failure only once the input has ended; until then the session keeps
        // waiting.
        if (inputEnded_) {
            // Cleared before resume(), because a later install on the line sets it again and
            // clearing it afterwards would leave that one stuck.
            awaitingPackage_ = false;
            out("Failure [INSTALL_FAILED_INVALID_APK: the stream ended after " +
                std::to_string(input_.size()) + " of " + std::to_string(packageSize_) +
                " bytes]\n");
            input_.clear();
            status_ = 1;
            resume();
        }
        return;
    }
    awaitingPackage_ = false;
    // Takes exactly the announced size. Of 120 bytes with a size of 100, the last 20 stay in
    // input_ for the next install.
    pendingPackage_ = input_.substr(0, packageSize_);
    input_.erase(0, packageSize_);
    // During the stall awaitingPackage_ is already false, so receivingPackage() answers false and
    // further input is only stored.
    if (headset_.config.installStallMs > 0) {
        stallClock_.start();
        stall_.start(headset_.config.installStallMs);
        return;
    }
    std::string package = std::move(pendingPackage_);
    pendingPackage_.clear();
    finishInstall(std::move(package));
}

// Prints the installer's answer, sets the status and goes on with the line. A configured refusal
// comes before the package is looked at, so it applies to broken packages as well.
void ShellSession::finishInstall(std::string package)
{
    if (cancelled_) {
        return;
    }
    if (headset_.config.refuseInstall) {
        out("Failure [" + *headset_.config.refuseInstall + "]\n");
        status_ = 1;
    } else {
        const std::string failure = installFailure(package);
        out(failure.empty() ? "Success\n" : "Failure [" + failure + "]\n");
        status_ = failure.empty() ? 0 : 1;
    }
    resume();
}

// Checks the package and, if nothing is wrong, records it. The order of the checks decides which
// reason is reported when several apply. The package is passed by reference so that its bytes can
// be moved into the headset's files without a copy.
std::string ShellSession::installFailure(std::string& package)
{
    const ApkCheck check = checkApk(package);
    if (!check.failure.empty()) {
        return check.failure;
    }
    const ManifestInfo& manifest = check.manifest;
    const std::string& name = check.packageName;
    // Android 10 checks room and versions before it parses the package whole (which finds the
    // system too old), and words the first two without a message.
    if (package.size() > headset_.config.freeSpaceBytes / 2) {
        // Asks for twice the package's size. With 100 MB free, a package of 60 MB passes the check
        // in install() but is refused here, since 60 is more than 50.
        return "INSTALL_FAILED_INSUFFICIENT_STORAGE";
    }
    if (!replace_ && headset_.packages.contains(name)) {
        return "INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install " + name +
               " without first uninstalling.";
    }
    // Reached for an installed package only with -r. An equal version code passes; with 12
    // installed, 11 is refused unless -d was given.
    if (headset_.packages.contains(name) && !downgrade_ &&
        manifest.versionCode < headset_.packages.version(name).versionCode) {
        return "INSTALL_FAILED_VERSION_DOWNGRADE";
    }
    const std::string where = "INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: "
                              "/data/app/vmdl.tmp/base.apk (at Binary XML file line #" +
                              std::to_string(manifest.usesSdkLine) + "): ";
    // Any codename is refused, whatever the SDK level, and this is tested before the numeric
    // level.
    if (!manifest.minSdkCodename.empty()) {
        return where + "Requires development platform " + manifest.minSdkCodename +
               " but this is a release platform.";
    }
    // An equal level passes: on level 29, a minimum of 29 installs and 30 is refused.
    if (manifest.minSdk > headset_.config.sdkLevel) {
        return where + "Requires newer sdk version #" + std::to_string(manifest.minSdk) +
               " (current version is #" + std::to_string(headset_.config.sdkLevel) + ")";
    }
    // When this is set, the caller still prints Success although neither the package table nor the
    // kept files change.
    if (!headset_.config.successWithoutInstall) {
        headset_.packages.add(name, PackageVersion{manifest.versionCode,
                                                   manifest.versionName,
                                                   manifest.minSdk,
                                                   manifest.targetSdk,
                                                   {}});
        // Moving the bytes away must stay the last use of package, as it has no certain content
        // afterwards.
        headset_.apkFiles[apkPathOf(name)] = std::move(package);
    }
    return std::string();
}

int ShellSession::sha256sum(const std::vector<std::string>& args)
{
    int status = 0;
    for (const std::string& path : args) {
        std::string digest;
        // Bytes kept from an install come first; the digest stored with the package's version is
        // used only when there are none.
        const auto kept = headset_.apkFiles.find(path);
        if (kept != headset_.apkFiles.end()) {
            // Hashed now, as the headset reads its file each time.
            const QByteArray bytes =
                QByteArray::fromRawData(kept->second.data(), static_cast<int>(kept->second.size()));
            // fromRawData() does not copy, so the map entry must stay unchanged until the hash is
            // done. Its size fits an int because installs are limited to 2^30 bytes.
            digest =
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
        } else {
            for (const std::string& name : headset_.packages.names()) {
                if (apkPathOf(name) == path) {
                    digest = headset_.packages.version(name).sha256;
                }
            }
        }
        // Covers an unknown path as well as a known package without a stored digest. The other
        // paths are still handled.
        if (digest.empty()) {
            err("sha256sum: " + path + ": No such file or directory\n");
            status = 1;
            continue;
        }
        out(digest + "  " + path + "\n");
    }
    return status;
}

namespace {

// As the package manager prints its times: local time, to the second.
std::string packageTime(int64_t secondsSinceEpoch)
{
    const std::time_t at = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local = {};
    localtime_r(&at, &local);
    // The formatted time takes 19 characters for a four-digit year, so 32 bytes leave room for the
    // terminator.
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

// Gives exit code 0 even for an unknown service or package, so a caller has to read the text to
// tell the cases apart.
int ShellSession::dumpsys(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "battery") {
        return dumpsysBattery();
    }
    if (args.empty() || args[0] != "package") {
        err("Can't find service: " + (args.empty() ? std::string() : args[0]) + "\n");
        return 0;
    }
    // The name is the last argument after "package". Without one it stays empty and the answer is
    // the same as for an unknown package.
    const std::string name = args.size() > 1 ? args.back() : std::string();
    if (name.empty() || !headset_.packages.contains(name)) {
        // The sections that name a package say they have none; the rest print nothing.
        const std::string none = "  Unable to find package: " + name + "\n";
        out("\nDexopt state:\n" + none + "\nCompiler stats:\n" + none);
        return 0;
    }
    const PackageVersion v = headset_.packages.version(name);
    const PackageTimes times = headset_.packages.times(name);
    const std::string path = "/data/app/" + name + "-1";
    // The whole report goes out in one piece. Versions, paths and times come from the package
    // table, while the ids, flags and user state are fixed text and the same for every package. An
    // empty version name is printed as null.
    out("Key Set Manager:\n  [" + name +
        "]\n      Signing KeySets: 57\n\n"
        "Packages:\n  Package [" +
        name +
        "] (2d5a1c7):\n    userId=10093\n"
        "    pkg=Package{8b3f2e4 " +
        name + "}\n    codePath=" + path + "\n    resourcePath=" + path +
        "\n    legacyNativeLibraryDir=" + path +
        "/lib\n    primaryCpuAbi=null\n    secondaryCpuAbi=null\n    versionCode=" +
        std::to_string(v.versionCode) + " minSdk=" + std::to_string(v.minSdk) +
        " targetSdk=" + std::to_string(v.targetSdk) +
        "\n    versionName=" + (v.versionName.empty() ? std::string("null") : v.versionName) +
        "\n    splits=[base]\n    apkSigningVersion=2\n"
        "    flags=[ HAS_CODE ALLOW_CLEAR_USER_DATA ALLOW_BACKUP ]\n"
        "    timeStamp=" +
        packageTime(times.lastUpdate) + "\n    firstInstallTime=" +
        packageTime(times.firstInstall) + "\n    lastUpdateTime=" + packageTime(times.lastUpdate) +
        "\n"
        "    User 0: ceDataInode=7311 installed=true hidden=false suspended=false "
        "stopped=false notLaunched=false enabled=0 instant=false virtual=false\n"
        "      gids=[3003]\n\n"
        "Dexopt state:\n  [" +
        name + "]\n    path: " + path +
        "/base.apk\n      arm64: [status=run-from-apk] [reason=unknown]\n\n"
        "Compiler stats:\n  [" +
        name + "]\n    (No recorded stats)\n");
    return 0;
}

// Android 10's shape of it; charging is on USB, as a headset on its cable.
int ShellSession::dumpsysBattery()
{
    const bool charging = headset_.config.batteryCharging;
    const int level = headset_.config.batteryLevel;
    // Not charging gives 3 at any level. While charging, a level of 80 gives 2 and a level of 100
    // gives 5.
    const char* status = !charging ? "3" : level >= 100 ? "5" : "2";
    out(std::string("Current Battery Service state:\n"
                    "  AC powered: false\n"
                    "  USB powered: ") +
        (charging ? "true" : "false") +
        "\n  Wireless powered: false\n"
        "  Max charging current: 500000\n"
        "  Max charging voltage: 5000000\n"
        "  Charging counter: 2893000\n"
        "  status: " +
        status +
        "\n  health: 2\n"
        "  present: true\n"
        "  level: " +
        std::to_string(level) +
        "\n  scale: 100\n"
        "  voltage: 4123\n"
        "  temperature: 290\n"
        "  technology: Li-ion\n");
    return 0;
}

int ShellSession::getprop(const std::vector<std::string>& args)
{
    // Being a map, it lists the properties sorted by name when no argument is given.
    const std::map<std::string, std::string> properties{
        {"ro.build.version.sdk", std::to_string(headset_.config.sdkLevel)},
        {"ro.product.model", headset_.config.model},
        {"ro.product.name", headset_.config.product},
        {"ro.product.device", headset_.config.product}};
    if (args.empty()) {
        std::string text;
        for (const auto& property : properties) {
            text += "[" + property.first + "]: [" + property.second + "]\n";
        }
        out(text);
        return 0;
    }
    // An unset property prints an empty line.
    const auto found = properties.find(args[0]);
    out((found == properties.end() ? std::string() : found->second) + "\n");
    return 0;
}

int ShellSession::df(const std::vector<std::string>& args)
{
    std::vector<std::string> paths;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') {
            if (a != "-k") {
                err("df: Unknown option '" + a.substr(1) + "'\n");
                return 1;
            }
        } else {
            paths.push_back(a);
        }
    }
    // Only /data is known here; toybox prints each file system's row once.
    const uint64_t freeKiB = headset_.config.freeSpaceBytes / 1024;
    // 12 times 2^20 KiB is 12 GiB, or 12582912 in the table. As it is never zero, the division for
    // the percentage below is sound even with no free space.
    const uint64_t usedKiB = uint64_t{12} << 20;
    const std::string device = "/dev/block/dm-2";
    const std::string blocks = std::to_string(freeKiB + usedKiB);
    const std::string used = std::to_string(usedKiB);
    const std::string available = std::to_string(freeKiB);
    // Rounds up by adding the divisor less one. With 1 GiB free, 12 of 13 GiB are used, which is
    // 92.3 and prints as 93%; with 4 GiB free it is exactly 75%.
    const std::string percent =
        std::to_string((usedKiB * 100 + freeKiB + usedKiB - 1) / (freeKiB + usedKiB)) + "%";
    int rc = 0;
    bool listed = false;
    for (const std::string& path : paths.empty() ? std::vector<std::string>{"/data"} : paths) {
        // The slash at the end of the prefix matters: /data/local is accepted, /database is not.
        if (path != "/data" && path.rfind("/data/", 0) != 0) {
            err("df: " + path + ": No such file or directory\n");
            rc = 1;
            continue;
        }
        listed = true;
    }
    // Several paths under /data still give one row. The row is printed even if another path failed
    // and made the result 1.
    if (listed) {
        auto column = [](const std::string& text, size_t width, bool left) {
            const std::string pad(width > text.size() ? width - text.size() : 0, ' ');
            return left ? text + pad : pad + text;
        };
        // Each column as wide as its widest entry, as toybox measures them.
        const std::vector<std::pair<std::string, std::string>> columns{{"Filesystem", device},
                                                                       {"1K-blocks", blocks},
                                                                       {"Used", used},
                                                                       {"Available", available},
                                                                       {"Use%", percent}};
        std::string header;
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
            // "Used" has 4 characters and 12582912 has 8, so that heading gets 4 blanks in front.
            // Only the first column is padded on the right.
            const size_t width = std::max(columns[i].first.size(), columns[i].second.size());
            header += column(columns[i].first, width, i == 0) + " ";
            row += column(columns[i].second, width, i == 0) + " ";
        }
        out(header + "Mounted on\n" + row + "/data\n");
    }
    return rc;
}

// Stores bytes for an install and lets it go on if it now has enough. Bytes that come before the
// install command has run are kept and found when it starts.
void ShellSession::feedInput(const std::string& bytes)
{
    if (cancelled_ || bytes.empty()) {
        return;
    }
    // The connection drops at the first bytes that arrive while an install waits, and those bytes
    // are not stored, so the install never completes.
    if (awaitingPackage_ && headset_.config.dropDuringInstall) {
        if (callbacks_.dropConnection) {
            callbacks_.dropConnection();
        }
        return;
    }
    // Input beyond a package waits for a later command; nothing else reads it.
    if (input_.size() + bytes.size() <= kMaxInstallSize) {
        input_ += bytes;
    }
    pumpInstall();
}

void ShellSession::endInput()
{
    // Stays set for the rest of the session, so a later install that lacks bytes fails at once
    // instead of waiting for input that cannot come.
    inputEnded_ = true;
    pumpInstall();
}

} // namespace sim
