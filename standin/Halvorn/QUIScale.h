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
    // The style sheet at path (a resource or file) with every "NNpx" multiplied by m_scale, rounded half away
    // from zero; empty when the file cannot be read.
    static QString loadQss(const QString& path);
};
