// Stand-in for the outside tools the IDE drives, for faults a real tool won't show on demand.
// FAKETOOL_MODE picks the behaviour ("name" or "name:param"); the arguments are its data.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sched.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Call {
    std::string param;
    int argc;
    char **argv;
};

void out(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long number(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

int echoArgs(const Call &c)
{
    for (int i = 1; i < c.argc; ++i)
        out(std::string(c.argv[i]) + "\n");
    return 0;
}

int exitWith(const Call &c) { return int(number(c.param)); }

int compilerLines(const Call &c)
{
    const long n = number(c.param);
    for (long i = 1; i <= n; ++i) {
        const std::string line = std::to_string(i);
        out("src/f.c:" + line + ":1: warning: message " + line + "\n");
    }
    return 0;
}

int crash(const Call &)
{
    // No core file left behind in the test's folder.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}

// A line cut in two, as a pipe may deliver it.
int splitLine(const Call &)
{
    out("first li");
    std::fflush(stdout);
    sleepMs(200);
    out("ne\nsecond line\n");
    return 0;
}

// "\n", "\r", "\\" and "\xNN" in an argument, so tests can pass any byte as plain text.
std::string unescaped(const std::string &text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n')
            bytes += '\n';
        else if (c == 'r')
            bytes += '\r';
        else if (c == 'x' && i + 2 < text.size()) {
            bytes += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            bytes += c;
    }
    return bytes;
}

// Each argument written as it is, in a write of its own, MS ms apart: how a pipe may cut the
// output. An argument "!crash" aborts there.
int pieces(const Call &c)
{
    for (int i = 1; i < c.argc; ++i) {
        if (i > 1)
            sleepMs(number(c.param));
        if (std::string(c.argv[i]) == "!crash")
            return crash(c);
        out(unescaped(c.argv[i]));
        std::fflush(stdout);
    }
    return 0;
}

// A debugger-like dialogue: the prompt ends without a line break.
int prompt(const Call &c)
{
    out(c.param);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            return 0;
        out("got: " + line + "\n" + c.param);
        std::fflush(stdout);
    }
    return 0;
}

int slow(const Call &c)
{
    sleepMs(number(c.param));
    out("done\n");
    return 0;
}

int hang(const Call &)
{
    for (;;)
        pause();
}

// Only a hard kill ends it; "ready" tells the caller the handler is in place.
int ignoreTerm(const Call &)
{
    std::signal(SIGTERM, SIG_IGN);
    out("ready\n");
    std::fflush(stdout);
    return hang({});
}

int printEnv(const Call &c)
{
    const char *value = std::getenv(c.param.c_str());
    if (!value)
        return 1;
    out(std::string(value) + "\n");
    return 0;
}

int printFolder(const Call &)
{
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer))
        return 1;
    out(std::string(buffer) + "\n");
    return 0;
}

// Output ends long before the process does, as with a tool that detaches from its pipes.
int closeOutput(const Call &c)
{
    out("closing\n");
    std::fflush(stdout);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    sleepMs(200);
    return int(number(c.param));
}

int bothStreams(const Call &)
{
    out("to-out\n");
    std::fputs("to-err\n", stderr);
    return 0;
}

// Endless output on stdout, or on stderr with "spew:err", until killed.
int spew(const Call &c)
{
    FILE *stream = c.param == "err" ? stderr : stdout;
    for (;;) {
        if (std::fputs("spew spew spew spew spew spew spew spew spew spew\n", stream) == EOF)
            return 1;
    }
}

// Stops reading its input for good, then waits to be killed.
int closeInput(const Call &)
{
    close(STDIN_FILENO);
    out("closed\n");
    std::fflush(stdout);
    for (;;)
        sleepMs(1000);
}

// What a child gets from its parent besides the standard streams: open descriptors above 2
// and signals that are not at their default.
int inherited(const Call &)
{
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            out("fd " + std::to_string(fd) + "\n");
    }
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int sig = 1; sig < 32; ++sig) {
        struct sigaction action {};
        sigaction(sig, nullptr, &action);
        if (action.sa_handler == SIG_IGN)
            out("ignored " + std::to_string(sig) + "\n");
        if (sigismember(&blocked, sig))
            out("blocked " + std::to_string(sig) + "\n");
    }
    return 0;
}

// Exits at once but leaves a child behind that keeps the output pipe busy; it dies of
// SIGPIPE once the reader closes the pipe.
int orphan(const Call &c)
{
    if (fork() == 0)
        return spew(c);
    return 0;
}

struct Mode {
    const char *name;
    int (*run)(const Call &);
    const char *help;
};

const Mode modes[] = {
    {"echo", echoArgs, "print each argument on its own line"},
    {"exit", exitWith, "exit:N - exit with code N"},
    {"lines", compilerLines, "lines:N - print N compiler warnings"},
    {"split", splitLine, "print a line in two pieces 200 ms apart"},
    {"pieces", pieces,
     "pieces:MS - write each argument (escapes \\n \\r \\xNN) MS ms apart; !crash aborts"},
    {"prompt", prompt, "prompt:TEXT - answer stdin lines with \"got: LINE\" until quit"},
    {"slow", slow, "slow:MS - wait MS ms, then print done"},
    {"hang", hang, "sleep until killed"},
    {"ignoreterm", ignoreTerm, "ignore SIGTERM, print ready, sleep until killed"},
    {"crash", crash, "abort"},
    {"env", printEnv, "env:NAME - print the value of NAME; exit 1 when unset"},
    {"pwd", printFolder, "print the working folder"},
    {"closeout", closeOutput, "closeout:N - print closing, close stdout and stderr, exit N later"},
    {"stderr", bothStreams, "print to-out on stdout and to-err on stderr"},
    {"spew", spew, "spew[:err] - print without end"},
    {"closein", closeInput, "close stdin, print closed, sleep until killed"},
    {"inherited", inherited, "print descriptors above 2 and signals not at their default"},
    {"orphan", orphan, "exit 0, leaving a child that prints without end"},
};

} // namespace

int main(int argc, char **argv)
{
    // A benchmark runs the tool on one processor in each of the runs it compares: on a machine
    // whose processors differ in speed, which one the tool met would decide the figure.
    if (const char *cpu = std::getenv("FAKETOOL_CPU")) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(int(number(cpu)), &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    const char *chosen = std::getenv("FAKETOOL_MODE");
    const std::string modeText = chosen ? chosen : "";
    const std::size_t colon = modeText.find(':');
    const std::string name = modeText.substr(0, colon);
    const Call call{colon == std::string::npos ? "" : modeText.substr(colon + 1), argc, argv};
    for (const Mode &mode : modes) {
        if (name == mode.name)
            return mode.run(call);
    }
    std::fprintf(stderr, "faketool: unknown FAKETOOL_MODE \"%s\"; modes:\n", modeText.c_str());
    for (const Mode &mode : modes)
        std::fprintf(stderr, "  %-10s %s\n", mode.name, mode.help);
    return 2;
}
