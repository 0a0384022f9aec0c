/* Preloaded into a bash script by a test: holds the script's next new process while it is still a copy of the
 * script, as between bash's fork and its exec, until a signal comes. A terminal's second SIGHUP can land in that
 * window; here a test can send it there on purpose.
 *     TEVRANO_FORK_HOLD=<folder>: once the test has created <folder>/armed, the first process the script forks takes
 *     that file away, says "held <pid>" on the FIFO <folder>/report and waits for any signal.
 * bash asks for the new process's pid first thing after its fork, its traps still set, so getpid is where it waits.
 * Only the script itself loads this: it takes itself and its setting out of the environment the script passes on.
 *     TEVRANO_FORK_HOLD_EXEC=<name> as well: the held process is instead the first copy, of this script or of any
 *     script it starts, that is about to run <name> (a program of that file name, or a script of that name run by
 *     bash). It waits just before its exec, until it is sent SIGCONT; any other signal waits with it. By then bash
 *     may have reset the copy's traps, so that the signal under test would end it. The setting passes on down to
 *     the scripts the script starts; what the held process runs is rid of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static char folder[4096];
static char before_exec[256];
static pid_t script;
static int asked;

static pid_t own_pid(void)
{
    return (pid_t)syscall(SYS_getpid);
}

/* bash has a getenv and unsetenv of its own, which the loader binds this library to as well: the environment is
 * read and changed here directly, in the very array bash takes its variables from. */
extern char** environ;

static char** entry_of(const char* name)
{
    size_t length = strlen(name);
    for (char** at = environ; at && *at; ++at)
        if (strncmp(*at, name, length) == 0 && (*at)[length] == '=')
            return at;
    return NULL;
}

static void drop(char** at)
{
    do
        at[0] = at[1];
    while (*at++);
}

/* The value of an LD_PRELOAD entry without this library, rewritten in place; false when nothing is left. */
static int strip_self(char* value)
{
    Dl_info self;
    if (!dladdr((void*)&strip_self, &self) || !self.dli_fname)
        return 1;
    const char* name = strrchr(self.dli_fname, '/');
    name = name ? name + 1 : self.dli_fname;
    size_t name_length = strlen(name);
    char* out = value;
    for (char* at = value + strspn(value, ": "); *at; at += strspn(at, ": ")) {
        char* entry = at;
        size_t length = strcspn(entry, ": ");
        at += length;
        const char* base = memrchr(entry, '/', length);
        base = base ? base + 1 : entry;
        if ((size_t)(at - base) == name_length && memcmp(base, name, name_length) == 0)
            continue;
        if (out != value)
            *out++ = ' ';
        memmove(out, entry, length);
        out += length;
    }
    *out = '\0';
    return out != value;
}

/* LD_PRELOAD without this library, rewritten in place. */
static void leave_preload(void)
{
    char** at_entry = entry_of("LD_PRELOAD");
    if (at_entry && !strip_self(*at_entry + strlen("LD_PRELOAD=")))
        drop(at_entry);
}

__attribute__((constructor)) static void take_setting(void)
{
    char** given = entry_of("TEVRANO_FORK_HOLD");
    if (!given)
        return;
    snprintf(folder, sizeof folder, "%s", *given + strlen("TEVRANO_FORK_HOLD="));
    script = own_pid();
    char** exec_given = entry_of("TEVRANO_FORK_HOLD_EXEC");
    if (exec_given) {
        snprintf(before_exec, sizeof before_exec, "%s", *exec_given + strlen("TEVRANO_FORK_HOLD_EXEC="));
        return;
    }
    drop(given);
    leave_preload();
}

static void on_release(int signal_number)
{
    (void)signal_number;
}

/* Takes the armed file away if it is still there; then says "held <pid>" and waits for any signal, or only for
 * SIGCONT. */
static void hold_if_armed(pid_t self, int until_continued)
{
    char path[4200];
    snprintf(path, sizeof path, "%s/armed", folder);
    if (unlink(path) != 0)
        return;
    /* Blocked until the wait, so that a signal sent on the report cannot come before it. */
    sigset_t all, before, awaited;
    sigfillset(&all);
    sigemptyset(&awaited);
    sigprocmask(SIG_BLOCK, &all, &before);
    struct sigaction release = {0}, previous;
    if (until_continued) {
        release.sa_handler = on_release;
        sigemptyset(&release.sa_mask);
        sigaction(SIGCONT, &release, &previous);
        sigfillset(&awaited);
        sigdelset(&awaited, SIGCONT);
    }
    snprintf(path, sizeof path, "%s/report", folder);
    int fd = open(path, O_WRONLY);
    if (fd >= 0) {
        char line[64];
        int n = snprintf(line, sizeof line, "held %d\n", (int)self);
        if (write(fd, line, (size_t)n) != n) {
            /* The test then waits in vain, and says so. */
        }
        close(fd);
    }
    sigsuspend(&awaited);
    if (until_continued)
        sigaction(SIGCONT, &previous, NULL);
    sigprocmask(SIG_SETMASK, &before, NULL);
}

pid_t getpid(void)
{
    pid_t self = own_pid();
    if (!folder[0] || before_exec[0] || self == script || asked)
        return self;
    asked = 1;
    int saved = errno;
    hold_if_armed(self, 0);
    errno = saved;
    return self;
}

static int named(const char* path, const char* name)
{
    const char* base = path ? strrchr(path, '/') : NULL;
    base = base ? base + 1 : path;
    return base && strcmp(base, name) == 0;
}

static int starts_with(const char* entry, const char* prefix)
{
    return strncmp(entry, prefix, strlen(prefix)) == 0;
}

int execve(const char* path, char* const argv[], char* const envp[])
{
    typedef int (*execve_fn)(const char*, char* const[], char* const[]);
    execve_fn real = (execve_fn)dlsym(RTLD_NEXT, "execve");
    if (!before_exec[0] || own_pid() == script
        || !(named(path, before_exec) || (argv[0] && named(argv[1], before_exec))))
        return real(path, argv, envp);
    int saved = errno;
    hold_if_armed(own_pid(), 1);
    /* What it runs, held or not, carries neither the setting nor this library. */
    size_t count = 0;
    while (envp && envp[count])
        ++count;
    char** clean = calloc(count + 1, sizeof *clean);
    if (!clean) {
        errno = saved;
        return real(path, argv, envp);
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (starts_with(envp[i], "TEVRANO_FORK_HOLD=") || starts_with(envp[i], "TEVRANO_FORK_HOLD_EXEC="))
            continue;
        if (starts_with(envp[i], "LD_PRELOAD=")) {
            char* copy = strdup(envp[i]);
            if (copy && !strip_self(copy + strlen("LD_PRELOAD=")))
                continue;
            clean[kept++] = copy ? copy : envp[i];
            continue;
        }
        clean[kept++] = envp[i];
    }
    errno = saved;
    return real(path, argv, clean);
}
