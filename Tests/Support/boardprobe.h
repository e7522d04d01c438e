#ifndef BOARDPROBE_H
#define BOARDPROBE_H

#include "pedallayout.h"
#include "pedallistwidgetitem.h"
#include "pedalslistwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>

// The board as the tests and benchmarks that drive the editor's real widgets see and
// touch it (header only: the includer links the widgets).

/// The models on the board, left to right (the amplifier is not on it).
inline QStringList boardChain()
{
    QStringList shown;
    PedalsListWidget *pList = PedalLayout::instance()->list();
    for (int i = 0; i < pList->count(); ++i) {
        if (!pList->slotAt(i)->isEmptySlot())
            shown << pList->slotAt(i)->pedal()->address;
    }
    return shown;
}

/// A knob turned as the mouse turns it: pressed, drawn up iPixels a pixel at a time, let go.
inline void dragKnobUp(QWidget *pKnob, int iPixels)
{
    const QPoint centre = pKnob->rect().center();
    QTest::mousePress(pKnob, Qt::LeftButton, Qt::NoModifier, centre);
    for (int i = 1; i <= iPixels; ++i) {
        QMouseEvent move(QEvent::MouseMove, centre - QPoint(0, i), pKnob->mapToGlobal(centre - QPoint(0, i)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pKnob, &move);
    }
    QTest::mouseRelease(pKnob, Qt::LeftButton, Qt::NoModifier, centre - QPoint(0, iPixels));
}

#endif // BOARDPROBE_H
