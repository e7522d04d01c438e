/*
 * A frameless tool window that shows an enlarged copy of one chain pedal. Each showPedal replaces
 * the previous copy. It cross-connects the two pedals' parameterEdited signals so each view
 * follows the other. It announces the new copy through zoomedPedalCreated so the board can wire it
 * to the session, then places itself at the given point and hides when the pointer leaves.
 */
#include "kvpedalzoomedwidget.h"

#include "kvscreenplacement.h"
#include "pedalwidget.h"

KVPedalZoomedWidget::KVPedalZoomedWidget(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("KVPedal"));
    setAttribute(Qt::WA_StyledBackground);
    hide();
}

void KVPedalZoomedWidget::showPedal(PedalWidget *pChainPedal, int iX, int iY)
{
    // Destroying the previous copy also drops its connections to the former chain pedal; deleting
    // a null QPointer does nothing.
    delete m_pZoomed;
    m_pChainPedal = pChainPedal;
    if (!pChainPedal || pChainPedal->isEmptySlot()) {
        hide();
        return;
    }
    m_pZoomed = new PedalWidget(pChainPedal->currentPedal(), this, 2);
    const QRect face = m_pZoomed->faceRect();
    // The copy is shifted so its face sits 4 px from the left and top edges, and the window adds 8
    // px in each direction, leaving a 4 px border. Example: a face at x 10 and 220 wide gives x -6
    // and a window 228 wide.
    m_pZoomed->move(-face.left() + 4, 4);
    setFixedSize(face.width() + 8, face.height() + 8);
    setAccessibleName(tr("%1, zoomed").arg(pChainPedal->pedal()->displayName));

    // Each view shows the other's edits; only the view edited sends them.
    PedalWidget *pZoomed = m_pZoomed;
    connect(pZoomed, &PedalWidget::parameterEdited, pChainPedal, &PedalWidget::setParameterFromDevice);
    connect(pChainPedal, &PedalWidget::parameterEdited, pZoomed, &PedalWidget::setParameterFromDevice);
    emit zoomedPedalCreated(pZoomed);

    // Twice the pedal's size from its corner: kept on the screen near an edge.
    move(KVScreenPlacement::onScreen(QRect(QPoint(iX, iY), size()), QPoint(iX, iY)).topLeft());
    show();
    raise();
}

void KVPedalZoomedWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hide();
}
