/*
 * Keeps a rectangle on the screen by moving it, never resizing it: onScreen() picks the screen
 * under the anchor, or the primary one, and inside() clamps the top-left corner into that screen's
 * available area.
 */
#include "kvscreenplacement.h"

#include <QGuiApplication>
#include <QScreen>

QRect KVScreenPlacement::inside(const QRect &wanted, const QRect &available)
{
    QRect place = wanted;
    // The upper bound is the last left edge at which the whole width still fits: with available
    // left 0, right 1919 and a width of 300, a wanted left of 1800 becomes 1620.
    place.moveLeft(qBound(available.left(), place.left(), qMax(available.left(), available.right() - place.width() + 1)));
    place.moveTop(qBound(available.top(), place.top(), qMax(available.top(), available.bottom() - place.height() + 1)));
    return place;
}

QRect KVScreenPlacement::onScreen(const QRect &wanted, const QPoint &anchor)
{
    const QScreen *pScreen = QGuiApplication::screenAt(anchor);
    if (!pScreen)
        pScreen = QGuiApplication::primaryScreen();
    return pScreen ? inside(wanted, pScreen->availableGeometry()) : wanted;
}
