#ifndef KVSCREENPLACEMENT_H
#define KVSCREENPLACEMENT_H

#include <QRect>

// Where a popup or a window goes so that it stays on the screen: the rectangle wanted,
// moved (never resized) into the available area of the screen that holds its anchor.
// A rectangle larger than the area keeps its top left corner inside it.
class KVScreenPlacement
{
public:
    static QRect inside(const QRect &wanted, const QRect &available);
    /// inside() on the screen under anchor (the primary screen when none is).
    static QRect onScreen(const QRect &wanted, const QPoint &anchor);
};

#endif // KVSCREENPLACEMENT_H
