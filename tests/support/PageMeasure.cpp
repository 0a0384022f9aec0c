/*
 * Measures the device pixel ratio and CSS width a web page sees by running a script in it, and
 * waits on those measures and on the page's first painting. of() asks once and faultAt compares
 * one measure with a scale. drawnAt repeats both until they agree or the shared wait ends.
 */
#include "PageMeasure.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include "TestSupport.h"

PageMeasure PageMeasure::of(QWebEngineView* view)
{
    // Shared with the callback, which may come after a wait that gave up.
    auto answer = std::make_shared<QVariant>();
    view->page()->runJavaScript(QStringLiteral("[window.devicePixelRatio, window.innerWidth]"),
        [answer](const QVariant& value) { *answer = value.isValid() ? value : QVariant(QVariantList()); });
    if (!QTest::qWaitFor([answer] { return answer->isValid(); }, TestSupport::waitMs()))
        return {};
    const QVariantList values = answer->toList();
    // Anything other than a two-element list gives the all-zero measure.
    if (values.size() != 2)
        return {};
    return {values.at(0).toDouble(), values.at(1).toInt()};
}

QString PageMeasure::faultAt(double scale, const QWebEngineView* view) const
{
    // For a view 900 px wide at scale 1.5, the ratio must be 1.5 and the CSS width 600, with 599
    // to 601 accepted.
    if (qFuzzyCompare(devicePixelRatio, scale) && qAbs(cssWidth - view->width() / scale) <= 1)
        return QString();
    return QStringLiteral("the page at %1 measures devicePixelRatio %2 and %3 CSS pixels in a view %4 pixels wide")
        .arg(view->url().toString())
        .arg(devicePixelRatio)
        .arg(cssWidth)
        .arg(view->width());
}

bool PageMeasure::drawnAt(double scale, QWebEngineView* view, QString* fault)
{
    // Each try overwrites fault, so after a timeout it holds the description of the last measure.
    return QTest::qWaitFor([&] { return (*fault = of(view).faultAt(scale, view)).isEmpty(); }, TestSupport::waitMs());
}

bool PageMeasure::painted(QWebEngineView* view)
{
    const auto manyColours = [view] {
        const QImage picture = view->grab().toImage();
        if (picture.isNull())
            return false;
        // Compares every pixel with the top-left one and stops at the first difference. A null
        // picture counts as not painted, and the wait tries again.
        const QRgb first = picture.pixel(0, 0);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) != first)
                    return true;
            }
        }
        return false;
    };
    return QTest::qWaitFor(manyColours, TestSupport::waitMs());
}
