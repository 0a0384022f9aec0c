#include "CGlobal.h"

#include "HalvornLogSink.h"
#include "ZorvikLoggerCore.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_titleMutex;
QString g_appTitle;
} // namespace

void CGlobal::init()
{
    HalvornLogSink::instance().open();
    Zorvik::logger::m_callback = [](const std::shared_ptr<Zorvik::LogInfo>& record) {
        HalvornLogSink::instance().write(record);
    };
}

void CGlobal::release()
{
    // The sink stays installed (workers may still log while the program ends); its file is closed and
    // reopened by a later record.
    HalvornLogSink::instance().close();
}

void CGlobal::setAppTitle(const QString& title)
{
    QMutexLocker lock(&g_titleMutex);
    g_appTitle = title;
}

QString CGlobal::appTitle()
{
    QMutexLocker lock(&g_titleMutex);
    return g_appTitle;
}
