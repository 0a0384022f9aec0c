#pragma once

#include <QString>

// Looks of the library's own windows (about box, user panel).
class QCustomUI
{
public:
    static void setAboutImage(const QString& path);
    static QString aboutImage();
};
