#ifndef KVPEDALGROUPWIDGET_H
#define KVPEDALGROUPWIDGET_H

#include "stampedaldata.h"

#include <QListWidget>

// One family of the effect palette: its catalogue models as thumbnails with their
// display names (object name "KVPedalGroupListWidget"). A click chooses a model.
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

private:
    int m_iEffectType;
    QList<KVComponentPtr> m_models;
};

#endif // KVPEDALGROUPWIDGET_H
