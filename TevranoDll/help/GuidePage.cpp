/*
 * Overrides two hooks of the web engine page so that the guide stays on web addresses and does not
 * go on past a certificate error. Each refusal is only logged.
 */
#include "help/GuidePage.h"

#include "net/DownloadInfo.h"

#include <QDebug>
#include <QWebEngineCertificateError>

GuidePage::GuidePage(QObject* parent)
    : QWebEnginePage(parent)
{
}

bool GuidePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // isWebAddress is asked for every frame, not only the main one, so an embedded frame is held
    // to the same rule. Only the scheme is logged, not the whole address.
    if (!isWebAddress(url)) {
        qDebug() << "guide refuses" << url.scheme() << "address";
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool GuidePage::certificateError(const QWebEngineCertificateError& error)
{
    qDebug() << "guide refuses certificate error" << error.errorDescription();
    // Returning false rejects the certificate, so the load fails instead of going on.
    return false;
}
