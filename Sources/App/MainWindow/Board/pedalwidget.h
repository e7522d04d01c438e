#ifndef PEDALWIDGET_H
#define PEDALWIDGET_H

#include "kvfocusframe.h"
#include "stampedaldata.h"

#include <QHash>
#include <QRect>
#include <QWidget>

class KVPushButton;
class KVValueLabel;
class QLabel;
class QPainter;

// The drawing of one pedal of the chain with one control per parameter of its model,
// each at the parameter's rectangle on the pedal image (times iScale: the zoomed pedal
// is the same drawing at twice the size). The record is the slot's snapshot; the
// controls hold what changed since. An empty slot (effect type 14) shows the
// "Add-new-pedal" image and no controls.
//
// Controls' changes come out as the pedal's own signals, with the parameter's path;
// values from the unit go in through setParameterFromDevice() and are never echoed.
//
// Keyboard: Tab stops at the pedal (marked by a frame round its face), then at each of
// its controls. On the pedal, Space switches the effect on or off as its foot switch
// does, Enter opens the zoomed view and Delete removes it from the chain.
class PedalWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSlotWidth = 116;
    static constexpr int kPedalWidth = 110;
    static constexpr int kNarrowWidth = 74;
    static constexpr int kPedalHeight = 182;
    static constexpr int kNarrowMargin = 20;

    explicit PedalWidget(KVComponentPtr pPedal, QWidget *parent = nullptr, int iScale = 1);

    /// A record of effect type 14, the empty slot.
    static KVComponentPtr emptySlotRecord();

    KVComponentPtr pedal() const { return m_pPedal; }
    /// The record with the values the controls show now.
    KVComponentPtr currentPedal() const;
    int effectType() const;
    bool isEmptySlot() const;
    bool isNarrow() const;
    /// Where the pedal image sits in this widget.
    QRect faceRect() const { return m_faceRect; }

    /// Shows the empty-pedal image while this slot's pedal is being dragged.
    void setDragging(bool bDragging);
    bool isDragging() const { return m_bDragging; }

    /// The control of a parameter (the foot switch for "ENABLE"), or null.
    QWidget *control(const QString &strParameter) const { return m_controls.value(strParameter); }
    QLabel *led() const { return m_pLed; }
    /// Current raw value of a parameter; -1 for one without a control.
    int parameterValue(const QString &strParameter) const;
    /// A value from the unit (or from the other view of this pedal): shown, not sent.
    void setParameterFromDevice(const QString &strParameter, int iValue);

public slots:
    /// A foot switch of the controller view switched the effect of type iType.
    void onFootSwitchClicked(int iType, int iValue);

signals:
    void sliderValueChanged(int iValue, QString strPath);
    void switchValueChanged(int iValue, QString strPath);
    void volumeSliderValueChanged(int iValue, QString strPath);
    void pedalOnOffSwitchClicked(int iValue, QString strPath);
    /// Open the zoomed view: this pedal, its effect type and its global position.
    void displayView(PedalWidget *pPedal, int iEffectType, int iGlobalX, int iGlobalY);
    /// Delete on the focused pedal: take it out of the chain (as its context menu's Remove).
    void removeRequested(PedalWidget *pPedal);
    /// Any parameter changed by the user, by name (keeps the other view of the pedal in step).
    void parameterEdited(QString strParameter, int iValue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void buildControls();
    void addFootSwitch(const stParamData &param);
    QRect scaled(int iX, int iY, int iWidth, int iHeight) const;
    QString valueText(const QString &strParameter, int iValue) const;
    QString caption(const QString &strParameter, int iValue) const;
    void setLed(bool bOn);
    void paintPlainFace(QPainter &painter);
    void openZoom();

    KVComponentPtr m_pPedal;
    int m_iScale;
    QRect m_faceRect;
    QString m_strImagePath;
    bool m_bDragging = false;
    QHash<QString, QWidget *> m_controls;
    QHash<QString, QString> m_paths;
    KVValueLabel *m_pValueLabel = nullptr;
    KVValueLabel *m_pAmountLabel = nullptr; ///< the pitch pedals' amount display
    KVPushButton *m_pFootSwitch = nullptr;
    QLabel *m_pLed = nullptr;
    int m_iEnable = 1;
    KVFocusFrame m_focusFrame;
};

#endif // PEDALWIDGET_H
