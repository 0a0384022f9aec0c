/*
 * Keeps the two paced waits in process-wide atomics that the dialogs read; the setters map any
 * zero or negative value back to its default.
 */
#include "download/DownloadPacing.h"

#include <atomic>

namespace {
std::atomic<int> g_stallCheckMs {DownloadPacing::DefaultStallCheckMs};
std::atomic<int> g_checkStepMs {DownloadPacing::DefaultCheckStepMs};
} // namespace

int DownloadPacing::stallCheckMs()
{
    return g_stallCheckMs;
}

int DownloadPacing::checkStepMs()
{
    return g_checkStepMs;
}

void DownloadPacing::setStallCheckMs(int ms)
{
    g_stallCheckMs = ms > 0 ? ms : DefaultStallCheckMs;
}

void DownloadPacing::setCheckStepMs(int ms)
{
    g_checkStepMs = ms > 0 ? ms : DefaultCheckStepMs;
}
