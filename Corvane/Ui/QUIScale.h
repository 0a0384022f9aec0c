#pragma once

#include <QString>

// The interface scale factor of the first screen, and a style-sheet loader that scales font sizes by it.
class QUIScale
{
public:
    static void init();
    // The factor for a screen of that many logical dots per inch.
    static float scaleForDpi(double logicalDpi);
    static int scaled(int px);
    static QString loadQss(const QString& path);
    static QString scaleQss(const QString& qss);
    static void scaleFontSizes(QString& qss);

    static float m_scale;
};
