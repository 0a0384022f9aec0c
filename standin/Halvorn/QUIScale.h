#pragma once

#include <QString>

// Interface scale of the program: pixel sizes are multiplied by m_scale and taken to the nearest integer.
class QUIScale
{
public:
    // 1 unless the environment variable "TEVRANO_UI_SCALE" holds a positive number.
    static float m_scale;

    // Fixes m_scale (from "TEVRANO_UI_SCALE", else 1).
    static void init();
    // The style sheet at path (a resource or file) scaled by m_scale (see scaleQss); empty when the file cannot be
    // read.
    static QString loadQss(const QString& path);
    // The style sheet text with every "NNpx" multiplied by factor, rounded half away from zero; corner radii
    // are rounded down, so that a radius of half a size never passes half of that size scaled, where Qt would
    // draw square corners instead.
    static QString scaleQss(const QString& qss, double factor);
};
