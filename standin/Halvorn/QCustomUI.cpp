/*
 * Keeps the about-box image path in a global guarded by a mutex, so any thread may set or read it.
 */
#include "QCustomUI.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QString g_aboutImage;
} // namespace

void QCustomUI::setAboutImage(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_aboutImage = path;
}

QString QCustomUI::aboutImage()
{
    QMutexLocker lock(&g_mutex);
    return g_aboutImage;
}
