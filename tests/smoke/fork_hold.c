/* Preloaded into a bash script by a test: holds the script's next new process while it is still a copy of the
 * script, as between bash's fork and its exec, until a signal comes. A terminal's second SIGHUP can land in that
 * window; here a test can send it there on purpose.
 *     TEVRANO_FORK_HOLD=<folder>: once the test has created <folder>/armed, the first process the script forks takes
 *     that file away, says "held <pid>" on the FIFO <folder>/report and waits for any signal.
 * bash asks for the new process's pid first thing after its fork, its traps still set, so getpid is where it waits.
 * Only the script itself loads this: it takes itself and its setting out of the environment the script passes on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static char folder[4096];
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

/* LD_PRELOAD without this library, rewritten in place. */
static void leave_preload(void)
{
    Dl_info self;
    char** at_entry = entry_of("LD_PRELOAD");
    if (!at_entry || !dladdr((void*)&leave_preload, &self) || !self.dli_fname)
        return;
    const char* name = strrchr(self.dli_fname, '/');
    name = name ? name + 1 : self.dli_fname;
    size_t name_length = strlen(name);
    char* value = *at_entry + strlen("LD_PRELOAD=");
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
    if (out == value)
        drop(at_entry);
}

__attribute__((constructor)) static void take_setting(void)
{
    char** given = entry_of("TEVRANO_FORK_HOLD");
    if (!given)
        return;
    snprintf(folder, sizeof folder, "%s", *given + strlen("TEVRANO_FORK_HOLD="));
    script = own_pid();
    drop(given);
    leave_preload();
}

pid_t getpid(void)
{
    pid_t self = own_pid();
    if (!folder[0] || self == script || asked)
        return self;
    asked = 1;
    int saved = errno;
    char path[4200];
    snprintf(path, sizeof path, "%s/armed", folder);
    if (unlink(path) == 0) {
        /* Blocked until the wait, so that a signal sent on the report cannot come before it. */
        sigset_t all, before, none;
        sigfillset(&all);
        sigemptyset(&none);
        sigprocmask(SIG_BLOCK, &all, &before);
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
        sigsuspend(&none);
        sigprocmask(SIG_SETMASK, &before, NULL);
    }
    errno = saved;
    return self;
}
