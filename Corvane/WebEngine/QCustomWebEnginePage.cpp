/*
 * Passes construction arguments on to QWebEnginePage and overrides its certificate hook to log the
 * address and the engine's description before refusing.
 */
#include "WebEngine/QCustomWebEnginePage.h"

#include <QWebEngineCertificateError>

#include "Log/Logger.h"

namespace {
constexpr int kErrorLevel = 1;
} // namespace

QCustomWebEnginePage::QCustomWebEnginePage(QObject* parent)
    : QWebEnginePage(parent)
{
}

QCustomWebEnginePage::QCustomWebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}

bool QCustomWebEnginePage::certificateError(const QWebEngineCertificateError& error)
{
    Zorvik::logger::write(kErrorLevel, __FILE__, __LINE__, L"certificate refused: %s",
        (error.url().toString() + QStringLiteral(" ") + error.errorDescription()).toStdWString().c_str());
    // False tells the engine not to accept the certificate.
    return false;
}
