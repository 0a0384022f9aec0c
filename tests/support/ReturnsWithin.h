#pragma once

#include <functional>

namespace TestSupport {
// Runs call on a thread of its own and waits for it to return, handling this thread's events meanwhile, for at
// most ms. A call that has not returned by then is shown to hang on what release() lets go (a held answer, a
// gate, a running program); the thread is joined once release() has run. Returns whether the call returned
// within the wait, so that a call that only returns when its hold ends fails the test rather than hanging it.
bool returnsWithin(const std::function<void()>& call, int ms, const std::function<void()>& release);
} // namespace TestSupport
