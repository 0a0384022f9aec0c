#pragma once

// Marks of a start-up, for the benchmark: with BENCH_STEPS set, each mark prints "step <name> <ns>" on
// standard output, the time on the monotonic clock that the benchmark's own process reads too.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QEvent>
#include <QObject>
#include <QTimer>

namespace StartSteps {
inline long long now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void mark(const char* name)
{
    static const bool enabled = std::getenv("BENCH_STEPS") != nullptr;
    if (!enabled)
        return;
    std::printf("step %s %lld\n", name, now());
    std::fflush(stdout);
}

// Marks the first paint of any widget of the application (installed on the application), then lets go; or, when
// queued, the first pass of the event loop after that paint (after what the paint queued before).
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const char* name, bool queued = false)
        : m_name(name)
        , m_queued(queued)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_name) {
            const char* name = m_name;
            if (m_queued)
                QTimer::singleShot(0, [name] { mark(name); });
            else
                mark(name);
            m_name = nullptr;
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    const char* m_name;
    bool m_queued;
};
} // namespace StartSteps
