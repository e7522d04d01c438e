/*
 * Replays a drag-and-drop gesture by sending Qt's drag events straight to widgets, without the
 * platform's drag loop. play() walks the pointer positions. When the drop target under the pointer
 * changes, the old target gets a leave event and the new one an enter event, and an accepting
 * target gets a move event at each point. At the end it drops on the last target if that target
 * still accepts. targetAt() chooses the receiver and local() maps window points into it.
 */
#ifndef DRAGPLAYER_H
#define DRAGPLAYER_H

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

// The window system's part of a drag: the pointer goes on through windowPoints (in the
// window's coordinates; a point outside it is outside every window) and is let go at
// the last one. Events go to the widget that takes drops under the pointer.
class DragPlayer
{
public:
    DragPlayer(QWidget *pWindow, const QList<QPoint> &points)
        : m_pWindow(pWindow)
        , m_points(points)
    {
    }

    // Acceptance follows only the latest enter or move event, so a target that accepts and later
    // refuses gets a leave event instead of the drop.
    Qt::DropAction play(QDrag *pDrag)
    {
        const QMimeData *pMime = pDrag->mimeData();
        // QPointer turns null if a handler deletes the target, so the checks below skip a widget
        // that is gone.
        QPointer<QWidget> pTarget;
        bool bAccepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
        for (const QPoint &point : m_points) {
            QWidget *pUnder = targetAt(point);
            if (pUnder != pTarget) {
                if (pTarget) {
                    QDragLeaveEvent leave;
                    QApplication::sendEvent(pTarget, &leave);
                }
                pTarget = pUnder;
                bAccepted = false;
                if (pTarget) {
                    QDragEnterEvent enter(local(pTarget, point), pDrag->supportedActions(), pMime, Qt::LeftButton,
                                          Qt::NoModifier);
                    QApplication::sendEvent(pTarget, &enter);
                    bAccepted = enter.isAccepted();
                    action = enter.dropAction();
                }
            }
            // A target that refused the enter event gets no move events until the pointer leaves
            // it and enters again.
            if (pTarget && bAccepted) {
                QDragMoveEvent move(local(pTarget, point), pDrag->supportedActions(), pMime, Qt::LeftButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(pTarget, &move);
                bAccepted = move.isAccepted();
                action = move.dropAction();
            }
        }
        if (!pTarget)
            return Qt::IgnoreAction;
        if (!bAccepted) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(pTarget, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent drop(local(pTarget, m_points.last()), pDrag->supportedActions(), pMime, Qt::LeftButton,
                        Qt::NoModifier);
        // The drop proposes the action that the last enter or move event settled on.
        drop.setDropAction(action);
        QApplication::sendEvent(pTarget, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

private:
    QWidget *targetAt(const QPoint &point) const
    {
        // A point outside the window's rect is over no target, even if a child widget extends
        // there.
        if (!m_pWindow->rect().contains(point))
            return nullptr;
        QWidget *pWidget = m_pWindow->childAt(point);
        if (!pWidget)
            pWidget = m_pWindow;
        // Climbs to the nearest ancestor that accepts drops and stops at the window, so a plain
        // child of a drop-accepting widget hands the event to that widget.
        while (pWidget && !pWidget->isWindow() && !pWidget->acceptDrops())
            pWidget = pWidget->parentWidget();
        // The climb can stop at a window that does not accept drops, hence the second check.
        return pWidget && pWidget->acceptDrops() ? pWidget : nullptr;
    }

    QPoint local(QWidget *pWidget, const QPoint &point) const { return pWidget->mapFrom(m_pWindow, point); }

    QWidget *m_pWindow;
    QList<QPoint> m_points;
};

#endif // DRAGPLAYER_H
