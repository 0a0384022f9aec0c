#pragma once

// The paced waits of the download dialog and the post-install check dialog, in milliseconds. They are
// process-wide so that a test can shorten them for dialogs that the program makes itself; the program never
// changes them.
class DownloadPacing
{
public:
    // How often the download dialog's stall watchdog looks at the received bytes.
    static constexpr int DefaultStallCheckMs = 10000;
    // The pause between the later rows of the post-install checks.
    static constexpr int DefaultCheckStepMs = 3000;

    static int stallCheckMs();
    static int checkStepMs();
    // Values below 1 restore the default.
    static void setStallCheckMs(int ms);
    static void setCheckStepMs(int ms);
};
