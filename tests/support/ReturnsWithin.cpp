/*
 * Runs the call on its own thread. release runs only on timeout, which lets the hung call return
 * so join does not block.
 */
#include "ReturnsWithin.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace TestSupport {
bool returnsWithin(const std::function<void()>& call, int ms, const std::function<void()>& release)
{
    std::atomic<bool> returned {false};
    std::thread caller([&] {
        call();
        returned = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return returned.load(); }, ms);
    if (!inTime)
        release();
    caller.join();
    return inTime;
}
} // namespace TestSupport
