#ifndef PEDALLAYOUT_H
#define PEDALLAYOUT_H

#include "kvdevicedata.h"
#include "stampedaldata.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class KVCommunicationManager;
class KVPedalBinWidget;
class KVPedalsHolderWidget;
class KVPedalZoomedWidget;
class PedalWidget;
class PedalsListWidget;
class QDrag;
class QLabel;

// The signal chain board: the preset's effects from "INPUT" to "OUTPUT", the amplifier's
// place as a marker between them, the drop indicator, the effect palette and the zoomed
// pedal. It shows the session's model and changes it only through the session.
//
// A whole-chain refresh is queued and drawn at the next tick of a 500 ms timer; single
// changes from the unit (a knob, a slot's model, the amplifier's place) update one pedal
// or the marker at once, with the controls' signals blocked.
class PedalLayout : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRebuildIntervalMs = 500;
    static constexpr int kSlotWidth = 116;
    static constexpr int kMarkerRowHeight = 38;
    static constexpr int kCaptionWidth = 84;

    /// The application's board, on KVCommunicationManager::instance().
    static PedalLayout *instance();
    /// A board on another session (tests, benchmarks).
    explicit PedalLayout(KVCommunicationManager *pManager, QWidget *parent = nullptr);
    ~PedalLayout() override;

    PedalsListWidget *list() const { return m_pList; }
    KVPedalsHolderWidget *palette() const;
    KVPedalZoomedWidget *zoomedWidget() const { return m_pZoomed; }
    QLabel *ampMarker() const { return m_pMarker; }
    QLabel *dropIndicator() const { return m_pIndicator; }
    QLabel *inputCaption() const { return m_pInput; }
    QLabel *outputCaption() const { return m_pOutput; }
    /// The removal target, shown while a chain pedal is dragged.
    KVPedalBinWidget *removalTarget() const { return m_pBin; }
    /// What the last removal said ("Removed ... Ctrl+Z brings it back."), shown for a while.
    QLabel *notice() const { return m_pNotice; }
    /// The amplifier's chain position as drawn; -1 without an amplifier.
    int ampPosition() const { return m_iAmpPosition; }
    /// Records in the drawn chain, the amplifier included.
    int chainSize() const { return m_iChainSize; }
    /// The chain pedal whose record has this slot path, or null.
    PedalWidget *pedalForSlotPath(const QString &strSlotPath) const;
    /// The chain pedal of an effect family (a chain holds one of each), or null.
    PedalWidget *pedalOfType(int iEffectType) const;
    /// Puts the keyboard focus, with its mark, on the pedal of that family; false when
    /// the chain has none (the amplifier and cabinet are no pedals of the board).
    bool selectPedal(int iEffectType);
    /// Draws the chain of pDeviceData now (what the timer does with a queued refresh).
    void rebuild(const KVDeviceData &deviceData);
    /// Runs a drag; QDrag::exec by default. Tests replace it to play the window system.
    static void setDragRunner(std::function<Qt::DropAction(QDrag *)> runner);
    static Qt::DropAction runDrag(QDrag *pDrag);
    /// The message shown when the last effect would be deleted.
    static QString lastPedalMessage();

public slots:
    void onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel);
    void onPedalModelChanged(KVComponentPtr pPedal);
    void onPedalKnobValueChanged(int iValue, QString strParameter, QString strSlotPath);
    void onAmpPositionChanged();
    void onSavePresetClicked();
    void onTimerCallbackUpdateUI();
    void onTabSelectionChanged(int iType);
    void onPedalBeingDragged(int iX, int iRow);
    void onPedalDropped();
    void clearUI();

protected:
    bool eventFilter(QObject *pWatched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    PedalLayout();
    void connectPedal(PedalWidget *pPedal);
    /// Draws the refresh waiting for the tick, if there is one.
    void drawQueued();
    void placeMarker(int iPosition);
    int markerLeft(int iPosition) const;
    void showPalette();
    void onReplaceRequested(PedalWidget *pPedal);
    void onNewPedalDropped(const QString &strModel, int iPosition);
    void onInsertionPointShown(int iX);
    void showRemovalNotice(const QString &strText);
    void startMarkerDrag();
    void onAddEffectClicked(PedalWidget *pPedal, QMap<int, bool> *pAddable);
    void onModelChosen(PedalWidget *pPedal, KVComponentPtr pModel);
    /// Delete from the palette, or a pedal dragged off the board onto the main widget.
    void onDeleteClicked(PedalWidget *pPedal);
    void onDisplayView(PedalWidget *pPedal, int iEffectType, int iX, int iY);
    void closePalette();
    void queueSessionRefresh();

    KVCommunicationManager *m_pManager;
    QWidget *m_pChainArea = nullptr;
    PedalsListWidget *m_pList = nullptr;
    QLabel *m_pInput = nullptr;
    QLabel *m_pOutput = nullptr;
    QLabel *m_pMarker = nullptr;
    QLabel *m_pIndicator = nullptr;
    KVPedalBinWidget *m_pBin = nullptr;
    QLabel *m_pNotice = nullptr;
    QTimer m_noticeTimer;
    QString m_strShownPreset; ///< preset number and name of the last whole refresh
    QString m_strShownName;
    /// Shown over the window, not squeezed into the board: a child of the top-level
    /// window while open, given back to the board when closed.
    QPointer<KVPedalsHolderWidget> m_pPalette;
    KVPedalZoomedWidget *m_pZoomed = nullptr;
    QTimer m_timer;
    KVDeviceDataPtr m_pQueued;     ///< refresh waiting for the next tick
    int m_iAmpPosition = -1;
    int m_iChainSize = 0;
    int m_iTabType = -1;
    bool m_bMarkerPressed = false;
    QPoint m_markerPressPosition;  ///< in this widget's coordinates
};

#endif // PEDALLAYOUT_H
