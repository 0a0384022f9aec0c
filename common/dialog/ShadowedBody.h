#pragma once

class QWidget;

// The look of the frameless windows that paint themselves: a white body with slightly rounded corners inside a
// transparent band, and a soft outline shadow drawn as rings in that band.
class ShadowedBody
{
public:
    // Width of the band around the body; forms keep it as their outer margin.
    static constexpr int Band = 8;

    // Paints body and rings over the whole widget (which has a translucent background).
    static void paint(QWidget* widget);
};
