/*
 * Carries one transfer's outcome. setState stores the control state and emits the matching signal;
 * complete parses the headers and announces the end.
 */
#include "http/HttpReply.h"

HttpReply::HttpReply(QObject* parent)
    : QObject(parent)
{
}

void HttpReply::setState(int state)
{
    // Latched before the state is stored, so a later Resumed cannot clear a stop.
    if (state == Stopped)
        m_stopRequested.store(true);
    m_state.store(state);
    switch (state) {
    case Paused:
        emit pause();
        break;
    case Resumed:
        emit resume();
        break;
    case Stopped:
        emit stopped();
        break;
    default:
        break;
    }
}

void HttpReply::complete(const ReplyPtr& self)
{
    m_headers.parse(m_rawHeader);
    emit finished(self);
    // Set after the signal, so a directly connected receiver still reads false.
    m_finished.store(true);
}

void HttpReply::emitProgress(qlonglong cur, qlonglong total)
{
    emit progress(cur, total);
}
