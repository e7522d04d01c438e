/*
 * A left press with only Control held emits firmwareUpdateFromFile, and the button never sees it.
 */
#include "kvbutton.h"

#include <QMouseEvent>

void KVButton::mousePressEvent(QMouseEvent *pEvent)
{
    if (pEvent->button() == Qt::LeftButton && pEvent->modifiers() == Qt::ControlModifier) {
        pEvent->accept();
        emit firmwareUpdateFromFile();
        return;
    }
    QPushButton::mousePressEvent(pEvent);
}
