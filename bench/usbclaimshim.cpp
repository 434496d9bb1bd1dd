// Sits at a delivered folder's libexec/adb during the status bench: the real adb with the same
// arguments, except that "devices -l" gives each device line a USB port ("usb:1-1") where it
// names none. The simulated headsets are network devices; with it the program treats them as a
// headset on a USB cable. No Qt, so that it adds as little as it can to each run.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (!(argc == 3 && std::strcmp(argv[1], "devices") == 0 && std::strcmp(argv[2], "-l") == 0)) {
        argv[0] = const_cast<char*>(REAL_ADB);
        execv(REAL_ADB, argv);
        std::perror(REAL_ADB);
        return 127;
    }
    FILE* listing = popen(REAL_ADB " devices -l", "r");
    if (!listing) {
        return 1;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, listing)) {
        std::string line = buffer;
        const std::size_t product = line.find(" product:");
        if (product != std::string::npos && line.find(" usb:") == std::string::npos) {
            line.insert(product, " usb:1-1");
        }
        std::fputs(line.c_str(), stdout);
    }
    const int status = pclose(listing);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
