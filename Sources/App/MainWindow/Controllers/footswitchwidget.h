#ifndef FOOTSWITCHWIDGET_H
#define FOOTSWITCHWIDGET_H

#include "kvdevicedata.h"

#include <QFrame>

class QLabel;
class QMimeData;
class QPushButton;

// One of the three stomp-mode foot switches (A, B, C). A pedal dropped on it from the
// board ("EFFECTPEDAL") or the amplifier dragged from the amplifier view ("AMPPEDAL")
// becomes its link; its button then switches that effect on and off.
class FootSwitchWidget : public QFrame
{
    Q_OBJECT
public:
    /// strLetter "A", "B" or "C"; iSwitchBit 1, 2 or 4.
    FootSwitchWidget(const QString &strLetter, int iSwitchBit, QWidget *parent = nullptr);

    QString letter() const { return m_strLetter; }
    int switchBit() const { return m_iSwitchBit; }
    /// "ctrlA", "ctrlB" or "ctrlC".
    QString controllerName() const { return QStringLiteral("ctrl") + m_strLetter; }
    bool isAssigned() const { return m_bAssigned; }
    /// The linked component as last shown (slot -1 when unassigned).
    const stAmpPedalData &pedal() const { return m_pedal; }
    QPushButton *button() const { return m_pButton; }
    bool isLedOn() const;

    /// Shows the pedal as linked; nothing is sent.
    void showPedal(const stAmpPedalData &pedal);
    /// Back to the unassigned state; nothing is sent.
    void clear();
    /// The linked pedal's "ENABLE" as it changed elsewhere; nothing is sent.
    void showEnable(int iValue);

    static const char *const kEffectPedalFormat; ///< "EFFECTPEDAL"
    static const char *const kAmpPedalFormat;    ///< "AMPPEDAL"

signals:
    /// The button was pressed: the new "ENABLE" value and that parameter's path.
    void footSwitchClicked(int iValue, QString strPath);
    /// The same press for the views: the linked effect's type and the new value.
    void footSwitchClicked(int iType, int iValue);

public slots:
    void onFootSwitchButtonClicked(bool bChecked);
    void onNoLinkSelected();
    void onFootSwitchAssignmentChangedFromDevice(KVComponentPtr pedalData);

protected:
    void dragEnterEvent(QDragEnterEvent *pEvent) override;
    void dragMoveEvent(QDragMoveEvent *pEvent) override;
    void dropEvent(QDropEvent *pEvent) override;
    void contextMenuEvent(QContextMenuEvent *pEvent) override;

private:
    static bool acceptsFormat(const QMimeData *pMime);
    QString enablePath() const;
    int enableValue() const;
    void setButtonState(bool bOn, bool bEnabled);
    void updateAccessibility();

    QString m_strLetter;
    int m_iSwitchBit = 0;
    bool m_bAssigned = false;
    stAmpPedalData m_pedal;
    QLabel *m_pCaption = nullptr;
    QLabel *m_pImage = nullptr;
    QLabel *m_pLed = nullptr;
    QPushButton *m_pButton = nullptr;
};

#endif // FOOTSWITCHWIDGET_H
