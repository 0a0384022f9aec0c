/*
 * Replaces a set of file-system calls, the raw syscall entry, pthread_create and the global
 * operator new inside the test program, so that the unpacking code's calls reach these definitions
 * first. Each replacement looks up the next definition once with dlsym(RTLD_NEXT) into a
 * function-local static and passes the call on, unless a hook or a stored errno makes it fail
 * first. Per-thread counters and flags sit beside process-wide hooks and atomic errno values in
 * the anonymous namespace. A test brackets its code with startCounting and stopCounting on one
 * thread, sets hooks before the unpack and clears them after, and arms the allocation failure
 * before it starts a thread.
 */
#include "CallHooks.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// Thread-local, so only calls made on the thread that called startCounting are counted; other
// threads always see false.
thread_local bool counting = false;
// Reset by startCounting and copied out by stopCounting; between the two it keeps growing.
thread_local CallHooks::FolderCalls counts;
std::function<void(int, const char*)> beforeMkdirat;
std::function<void(int, const char*)> beforeUnlinkat;
std::function<int(CallHooks::Call, int, const char*)> beforeCall;
// Per-thread re-entry guard: the hook's own calls on its thread skip it, while calls on other
// threads still reach it.
thread_local bool inBeforeCall = false;
// 0 lets the call through; atomic so that the test thread can change it while worker threads read
// it.
std::atomic<int> openat2Failure {0};
std::atomic<int> setxattrFailure {0};
std::atomic<int> linkFailure {0};
// Both flags are thread-local: arming on the test thread and the pthread_create that follows on
// the same thread make that thread's next allocation fail, not one in the new thread.
thread_local bool failArmed = false;
thread_local bool failNextAllocation = false;
// Process-wide and atomic, so allocationFailed reads the same value from any thread.
std::atomic<bool> failed {false};

// What the hook says of the call: 0, or the errno it is to fail with.
int askBeforeCall(CallHooks::Call call, int fd, const char* name)
{
    // With no hook, or while this thread is already inside it, the answer is 0 and the call
    // proceeds.
    if (!beforeCall || inBeforeCall)
        return 0;
    inBeforeCall = true;
    const int error = beforeCall(call, fd, name);
    inBeforeCall = false;
    return error;
}

// The definition the dynamic linker would have chosen without ours.
template <typename Function> Function next(const char* name)
{
    // RTLD_NEXT searches only the objects loaded after this one, so the result is the definition
    // these wrappers hide.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace CallHooks {
void startCounting()
{
    // Starts each counting period from zero.
    counts = FolderCalls();
    counting = true;
}

FolderCalls stopCounting()
{
    counting = false;
    return counts;
}

void setBeforeMkdirat(std::function<void(int, const char*)> hook)
{
    beforeMkdirat = std::move(hook);
}

void setBeforeUnlinkat(std::function<void(int, const char*)> hook)
{
    beforeUnlinkat = std::move(hook);
}

void setBeforeCall(std::function<int(Call, int, const char*)> hook)
{
    beforeCall = std::move(hook);
}

void setOpenat2Failure(int error)
{
    openat2Failure = error;
}

void setXattrFailure(int error)
{
    setxattrFailure = error;
}

void setLinkFailure(int error)
{
    linkFailure = error;
}

void failAllocationAfterNextThreadStart()
{
    // Clears the earlier result so that allocationFailed reports only on this arming.
    failed = false;
    failArmed = true;
}

bool allocationFailed()
{
    return failed;
}
} // namespace CallHooks

extern "C" int mkdirat(int fd, const char* path, mode_t mode) __THROW
{
    // Initialised once, on the first call; C++ makes that initialisation thread-safe.
    static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
    // The call is counted and beforeMkdirat runs even when beforeCall then fails it.
    if (counting)
        ++counts.mkdirat;
    if (beforeMkdirat)
        beforeMkdirat(fd, path);
    if (const int error = askBeforeCall(CallHooks::Call::Create, fd, path)) {
        errno = error;
        return -1;
    }
    return real(fd, path, mode);
}

extern "C" int unlinkat(int fd, const char* path, int flags) __THROW
{
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    if (beforeUnlinkat)
        beforeUnlinkat(fd, path);
    if (const int error = askBeforeCall(CallHooks::Call::Unlink, fd, path)) {
        errno = error;
        return -1;
    }
    return real(fd, path, flags);
}

extern "C" int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) __THROW
{
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    // The hook sees the new name and its folder; its errno wins over linkFailure when both are
    // set.
    if (const int error = askBeforeCall(CallHooks::Call::Create, toFd, to)) {
        errno = error;
        return -1;
    }
    if (const int error = linkFailure) {
        errno = error;
        return -1;
    }
    return real(fromFd, from, toFd, to, flags);
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) __THROW
{
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    // Only the source folder and name reach the hook; the destination is not shown to it.
    if (const int error = askBeforeCall(CallHooks::Call::Rename, fromFd, from)) {
        errno = error;
        return -1;
    }
    return real(fromFd, from, toFd, to);
}

extern "C" int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) __THROW
{
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (const int error = askBeforeCall(CallHooks::Call::Rename, fromFd, from)) {
        errno = error;
        return -1;
    }
    return real(fromFd, from, toFd, to, flags);
}

extern "C" int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) __THROW
{
    static const auto real = next<int (*)(const char*, const char*, const void*, size_t, int)>("setxattr");
    // Neither counted nor shown to the hook; only the stored errno can change the result.
    if (const int error = setxattrFailure) {
        errno = error;
        return -1;
    }
    return real(path, name, value, size, flags);
}

extern "C" int fstatat(int fd, const char* __restrict path, struct stat* __restrict info, int flags) __THROW
{
    static const auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    if (counting)
        ++counts.fstatat;
    return real(fd, path, info, flags);
}

extern "C" int openat(int fd, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    // A mode argument exists only with O_CREAT or O_TMPFILE, so va_arg reads it just then; it
    // arrives promoted to int.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    if (counting)
        ++counts.openat;
    // O_TMPFILE without O_CREAT is classed as Open.
    if (const int error = askBeforeCall(flags & O_CREAT ? CallHooks::Call::Create : CallHooks::Call::Open, fd, path)) {
        errno = error;
        return -1;
    }
    return real(fd, path, flags, mode);
}

extern "C" long syscall(long number, ...) __THROW
{
    static const auto real = next<long (*)(long, ...)>("syscall");
    // Six arguments at most; passing on more than the call takes is harmless.
    long arguments[6];
    va_list list;
    va_start(list, number);
    for (long& argument : arguments)
        argument = va_arg(list, long);
    va_end(list);
    // Only openat2 is counted or failed; any other number goes straight through.
    if (number == SYS_openat2) {
        if (counting)
            ++counts.openat2;
        if (const int error = openat2Failure) {
            errno = error;
            return -1;
        }
    }
    return real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}

extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attributes,
    void* (*start)(void*), void* __restrict argument) __THROWNL
{
    static const auto real
        = next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    const int result = real(thread, attributes, start, argument);
    // The flag moves over only on a successful start and only on the thread that armed it.
    if (result == 0 && failArmed) {
        failArmed = false;
        failNextAllocation = true;
    }
    return result;
}

void* operator new(std::size_t size)
{
    // The mangled name of operator new(std::size_t) where size_t is unsigned long.
    static const auto real = next<void* (*)(std::size_t)>("_Znwm");
    // One-shot: the flag is cleared before throwing, so the next allocation succeeds.
    if (failNextAllocation) {
        failNextAllocation = false;
        failed = true;
        throw std::bad_alloc();
    }
    return real(size);
}
