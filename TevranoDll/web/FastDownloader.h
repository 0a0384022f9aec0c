#pragma once

#include "net/SyncDriver.h"
#include "web/BaseDownloader.h"

// Downloads from the second outside driver site (and any other page): picks the right entry of the page's
// download list by script, retries on the site's not-found page, lets the user choose between scanner and
// printer driver when the page offers both, then reports the download.
class FastDownloader : public BaseDownloader
{
    Q_OBJECT
public:
    FastDownloader(const DownloadInfo& info, const QString& destDir, QObject* parent = nullptr);
    ~FastDownloader() override;

    // "64" on a 64-bit system, else "32".
    static QString bitness();

public slots:
    void onLoadFinished(bool ok) override;
    void onFinished() override;
    void onSelectDev(bool isScan);

protected:
    void runClickScript();
    // The list index of a scan or print entry of the page, -1 when the page has none.
    int choiceIndex(int entry) const;

    int clickIndex = 0;
    SyncDriver syncDriver;

private:
    // Loads the row's page again after a failed load, a moment later.
    void reloadSoon();

    bool m_choicePending = false;
    bool m_reloadPending = false;
};
