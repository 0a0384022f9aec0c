#pragma once

#include <QObject>
#include <QUrl>

// Fetches one fixed installer from the second driver site's download host the way a browser coming from
// the site would (its home page as referer), to try that host by hand; the answer is dropped. Nothing in
// the program's flows makes one.
class TestRefererDownload : public QObject
{
    Q_OBJECT

public:
    explicit TestRefererDownload(QObject* parent = nullptr);

    // Blocks until the transfer ends (bounded by its time-outs).
    void download();

    // "http://<download host>/epson/Epson_XP-3100_Series.exe", the host from the setting "dyjqdDownloadHost".
    static QUrl installerUrl();
    // The second site's home page, always http.
    static QUrl refererUrl();
};
