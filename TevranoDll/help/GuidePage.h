#pragma once

#include <QWebEnginePage>

// A page of the add-printer guide: it goes only to web (http, https) addresses and refuses certificate errors,
// so a link or a redirect cannot take the guide to a local file or a script address.
class GuidePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit GuidePage(QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    bool certificateError(const QWebEngineCertificateError& error) override;
};
