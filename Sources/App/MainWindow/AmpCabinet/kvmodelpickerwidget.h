#ifndef KVMODELPICKERWIDGET_H
#define KVMODELPICKERWIDGET_H

#include "kvpedalinfo.h"
#include "kvdevicedata.h"

#include <QFrame>
#include <QSize>

class QHBoxLayout;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The frame both pickers share: one catalogue family as a list of thumbnails with
// display names, and a row of buttons under it. It pops up over the editor and closes
// when the user clicks elsewhere.
class KVModelPickerWidget : public QFrame
{
    Q_OBJECT
public:
    KVModelPickerWidget(const QString &strTitle, QWidget *parent = nullptr);

    QListWidget *listWidget() const { return m_pList; }
    /// Shows the picker with its bottom edge at the global point, centred on it, and
    /// marks the model with this address.
    void popUpAbove(const QPoint &globalBottomCentre, const QString &strCurrentAddress);

signals:
    void modelChosen(KVComponentPtr pModel); ///< a catalogue record

protected:
    void fillModels(const KVPedalList &models, const QSize &thumbSize, QString (*pThumbPath)(const QString &));
    QPushButton *addButton(const QString &strText);
    KVPedalList m_models;

private:
    void onItemClicked(QListWidgetItem *pItem);

    QListWidget *m_pList = nullptr;
    QHBoxLayout *m_pButtons = nullptr;
};

#endif // KVMODELPICKERWIDGET_H
