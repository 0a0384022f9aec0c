#pragma once

class QWebEnginePage;

// A web page the user reads in one of the program's windows is drawn at the interface scale, as the rest of the
// window is (at scale 1 nothing changes).
class ScaledPageZoom
{
public:
    // Sets page's zoom factor to QUIScale::m_scale. The page keeps it on every address it goes to, whatever zoom the
    // browser engine holds for that address's host.
    static void apply(QWebEnginePage* page);
};
