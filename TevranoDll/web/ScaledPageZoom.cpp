/*
 * Sets a page's zoom factor to the interface scale.
 */
#include "web/ScaledPageZoom.h"

#include <QWebEnginePage>

#include "QUIScale.h"

void ScaledPageZoom::apply(QWebEnginePage* page)
{
    page->setZoomFactor(QUIScale::m_scale);
}
