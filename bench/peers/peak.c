/* peak REPORT PROGRAM: runs PROGRAM in a new session (no controlling terminal) with this process's
 * standard handles and writes its peak resident set in KiB to the file REPORT.  A small parent
 * keeps the figure the child's own: a child forked from a large process inherits its peak. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        setsid();
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    FILE* report = fopen(argv[1], "w");
    if (report == NULL) return 2;
    fprintf(report, "%ld\n", usage.ru_maxrss);
    fclose(report);
    return 0;
}
