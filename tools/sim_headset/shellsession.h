#pragma once

#include "headset.h"
#include "shellparse.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Runs one command line of the headset's shell. Output and the end are reported through
// callbacks; an install that streams its package waits for input, so a session may finish
// long after start().
class ShellSession : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(int fd, const std::string& bytes)> output; // fd 1 or 2
        std::function<void(int exitCode)> finished;
        std::function<void()> dropConnection;
        std::function<void()> unplugHeadset;
    };

    ShellSession(Headset& headset, std::string commandLine, Callbacks callbacks,
                 QObject* parent = nullptr);

    void start();
    void feedInput(const std::string& bytes);
    void endInput();
    // No callback is made after this; used before the session is thrown away.
    void cancel();
    // True while a streamed install still waits for the package's bytes.
    bool receivingPackage() const { return awaitingPackage_; }
    // True when the headset is to go away once this command's answer is out.
    bool unplugsWhenDone() const { return unplugWhenDone_; }

    static constexpr size_t kMaxInstallSize = size_t{1} << 30;

private:
    static constexpr int kPending = -1;

    void resume();
    int run(const std::vector<std::string>& argv);
    int echo(const std::vector<std::string>& args);
    int rm(const std::vector<std::string>& args);
    int ls(const std::vector<std::string>& args);
    int packageManager(const std::vector<std::string>& args);
    int install(const std::vector<std::string>& args);
    int uninstall(const std::vector<std::string>& args);
    int dumpsys(const std::vector<std::string>& args);
    int dumpsysBattery();
    int getprop(const std::vector<std::string>& args);
    int df(const std::vector<std::string>& args);
    int sha256sum(const std::vector<std::string>& args);
    // Empty when the package goes in; else the reason in the installer's words.
    std::string installFailure(std::string& package);
    void pumpInstall();
    void finishInstall(std::string package);
    void out(const std::string& text);
    void err(const std::string& text);

    Headset& headset_;
    std::string commandLine_;
    Callbacks callbacks_;
    ParsedLine line_;
    size_t next_ = 0;
    int status_ = 0;
    bool cancelled_ = false;
    bool inputEnded_ = false;
    bool unplugWhenDone_ = false;

    bool awaitingPackage_ = false;
    size_t packageSize_ = 0;
    bool replace_ = false;
    bool downgrade_ = false;
    std::string input_;
    std::string pendingPackage_;
    QTimer stall_;
    QElapsedTimer stallClock_;
};

} // namespace sim
