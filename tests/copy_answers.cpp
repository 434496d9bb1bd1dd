// Whether a copy of the program at the socket given is past its start: its own loop drops a line
// that is no copy's, where a socket that merely accepts holds the connection.
// Usage: copy_answers SOCKET; exits 0 when the connection is dropped within a second.

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return 1;
    }
    const char line[] = "hello\n";
    if (::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof line - 1)) {
        return 1;
    }
    pollfd ready{fd, POLLIN, 0};
    char byte;
    const bool dropped = ::poll(&ready, 1, 1000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
    ::close(fd);
    return dropped ? 0 : 1;
}
