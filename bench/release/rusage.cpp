// Runs a command and records its wall time, CPU time and peak resident memory.
//
//   bench_rusage OUTFILE COMMAND [ARG...]
//
// Writes "wall_s user_s sys_s maxrss_kib exit_status" on one line to OUTFILE; the CPU times
// and the peak cover the command and every child it waited for. Exits with the command's status.
// This launcher is small: the kernel keeps the larger of its own resident size at the exec and
// the command's peak, so the figure is the command's own.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_rusage OUTFILE COMMAND [ARG...]\n");
        return 2;
    }
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 127;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t done;
    do {
        done = wait4(pid, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    const double wall = Now() - start;
    if (done != pid) {
        std::perror("wait4");
        return 127;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 127;
    }
    std::fprintf(out, "%.6f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                 usage.ru_maxrss, code);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 127;
    }
    return code;
}
