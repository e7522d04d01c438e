#ifndef KVPEDALGROUPWIDGET_H
#define KVPEDALGROUPWIDGET_H

#include "stampedaldata.h"

#include <QListWidget>

// One family of the effect palette: its catalogue models as thumbnails with their
// display names (object name "KVPedalGroupListWidget"). A click chooses a model for the
// slot the palette was opened for; dragging a thumbnail into the chain ("NEWPEDAL", the
// model's address) inserts it where it is dropped.
class KVPedalGroupWidget : public QListWidget
{
    Q_OBJECT
public:
    KVPedalGroupWidget(int iEffectType, QWidget *parent = nullptr);

    int effectType() const { return m_iEffectType; }
    /// The model shown in row iRow.
    KVComponentPtr model(int iRow) const;

signals:
    void modelChosen(KVComponentPtr pModel);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void startModelDrag(int iRow);

    int m_iPressedRow = -1;
    QPoint m_pressPosition;
    bool m_bDragged = false;
    int m_iEffectType;
    QList<KVComponentPtr> m_models;
};

#endif // KVPEDALGROUPWIDGET_H
