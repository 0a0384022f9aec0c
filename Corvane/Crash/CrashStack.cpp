#include "Crash/CrashStack.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>

namespace {
// Room for the filter, the fork and the wait, whatever the crashed stack looks like.
constexpr size_t kCrashStackSize = 256 * 1024;

// The signal stack of one thread; it goes with the thread.
class CrashStack
{
public:
    CrashStack()
    {
        // A stack the thread already has stays: replacing it would lose its owner's memory, and the owner would
        // later release ours.
        stack_t current {};
        if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        void* memory = ::mmap(nullptr, kCrashStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack {};
        stack.ss_sp = memory;
        stack.ss_size = kCrashStackSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, kCrashStackSize);
            return;
        }
        m_memory = memory;
    }
    ~CrashStack()
    {
        if (!m_memory)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_memory, kCrashStackSize);
    }
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

private:
    void* m_memory = nullptr;
};

struct ThreadStart
{
    void* (*routine)(void*);
    void* arg;
};

void* startWithCrashStack(void* data)
{
    const ThreadStart start = *static_cast<ThreadStart*>(data);
    delete static_cast<ThreadStart*>(data);
    installCrashStack();
    return start.routine(start.arg);
}
} // namespace

void installCrashStack()
{
    thread_local CrashStack stack;
    (void)stack;
}

// Replaces the C library's pthread_create for the whole process, so that every thread started in it, whoever
// starts it (the worker pools, the HTTP layer's workers, the logger's writer, Qt's and the libraries' own
// threads), gets its crash stack before it runs anything: a stack overflow on any of them is handed off too. A
// signal stack belongs to one thread and only that thread can set it, so there is no other place to do this for
// threads that code outside ours starts. It lives beside installCrashStack so that a program that links the
// crash hand-off always links it too.
extern "C" int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* arg) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    auto* start = new (std::nothrow) ThreadStart {routine, arg};
    if (!start)
        return next(thread, attributes, routine, arg);
    const int result = next(thread, attributes, startWithCrashStack, start);
    if (result != 0)
        delete start;
    return result;
}
