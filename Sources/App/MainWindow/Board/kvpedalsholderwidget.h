#ifndef KVPEDALSHOLDERWIDGET_H
#define KVPEDALSHOLDERWIDGET_H

#include "stampedaldata.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class KVPedalGroupWidget;
class PedalWidget;
class QPushButton;
class QVBoxLayout;

// The effect palette: a header per family the chain may still take, in the fixed order
// Wah, Compressor, Distortion, Chorus/Mod, Delay, Reverb, Gate, EQ, Other (buttons
// "KVPedalsHolderWidgetPushButton", in one row); a header opens its group below the row
// and closes the others.
// "Delete" and "Close" act on the pedal the palette was opened for.
class KVPedalsHolderWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KVPedalsHolderWidget(QWidget *parent = nullptr);

    /// Shows the families allowed by pAddable (all when null) for pPedal's slot.
    void openFor(PedalWidget *pPedal, const QMap<int, bool> *pAddable);
    PedalWidget *pedal() const { return m_pPedal; }
    /// The families offered, in order.
    QList<int> offeredTypes() const;
    KVPedalGroupWidget *group(int iEffectType) const;
    /// The open group's family, or -1.
    int openType() const;
    void openGroup(int iEffectType);

signals:
    void modelChosen(PedalWidget *pPedal, KVComponentPtr pModel);
    void deleteClicked(PedalWidget *pPedal);
    void doneClicked();

private:
    struct Family
    {
        int iType;
        QPushButton *pHeader;
        KVPedalGroupWidget *pGroup;
    };

    QList<Family> m_families;
    QPointer<PedalWidget> m_pPedal;
    QPushButton *m_pDelete = nullptr;
};

#endif // KVPEDALSHOLDERWIDGET_H
