#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;

// The page of Vistrel's view. A certificate the engine cannot verify is refused: the page or resource
// behind it does not load.
class QCustomWebEnginePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit QCustomWebEnginePage(QObject* parent = nullptr);
    QCustomWebEnginePage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool certificateError(const QWebEngineCertificateError& error) override;
};
