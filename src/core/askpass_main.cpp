// The login helper that ssh starts (as SSH_ASKPASS) with its question as the argument: hands
// the question to the program over the socket named in VELMORA_PROMPT_SOCKET and prints the
// answer, which ssh reads from our standard output. Exit 1 when no answer came (cancelled).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *path = std::getenv("VELMORA_PROMPT_SOCKET");
    if (!path || argc < 2)
        return 1;
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof(address.sun_path))
        return 1;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
        return 1;
    const std::string question = argv[1];
    // The question with its terminating NUL.
    if (send(fd, question.c_str(), question.size() + 1, MSG_NOSIGNAL)
        != ssize_t(question.size() + 1))
        return 1;
    std::string answer;
    char c;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        if (c == '\n')
            break;
        answer += c;
    }
    close(fd);
    answer += '\n';
    const bool ok = fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    std::fill(answer.begin(), answer.end(), '\0');
    return ok && fflush(stdout) == 0 ? 0 : 1;
}
