#ifndef KVPEDALZOOMEDWIDGET_H
#define KVPEDALZOOMEDWIDGET_H

#include <QPointer>
#include <QWidget>

class PedalWidget;

// One chain pedal at twice its size (220 x 364, narrow pedals 148 x 364; object name
// "KVPedal") with the same controls, LED and foot switch. Edits in either view show in
// the other at once without being sent twice; the board sends the zoomed pedal's edits
// to the session as it does the chain pedal's. Hides when the pointer leaves it.
class KVPedalZoomedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KVPedalZoomedWidget(QWidget *parent = nullptr);

    /// Shows a zoomed copy of pChainPedal at global position (iX, iY).
    void showPedal(PedalWidget *pChainPedal, int iX, int iY);
    PedalWidget *chainPedal() const { return m_pChainPedal; }
    PedalWidget *zoomedPedal() const { return m_pZoomed; }

signals:
    /// A new zoomed pedal was made; the board connects it to the session.
    void zoomedPedalCreated(PedalWidget *pPedal);

protected:
    void leaveEvent(QEvent *event) override;

private:
    QPointer<PedalWidget> m_pChainPedal;
    QPointer<PedalWidget> m_pZoomed;
};

#endif // KVPEDALZOOMEDWIDGET_H
