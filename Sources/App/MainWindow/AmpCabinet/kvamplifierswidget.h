#ifndef KVAMPLIFIERSWIDGET_H
#define KVAMPLIFIERSWIDGET_H

#include "kvmodelpickerwidget.h"

// The amplifier picker: the catalogue's amplifiers, "Close" and "Delete".
class KVAmplifiersWidget : public KVModelPickerWidget
{
    Q_OBJECT
public:
    explicit KVAmplifiersWidget(QWidget *parent = nullptr);

    /// "Delete" is offered only while the preset has an amplifier.
    void setDeleteEnabled(bool bEnabled);

signals:
    void ampDeleted();

public slots:
    void onDoneClicked();
    void onAmpDeleteClicked();

private:
    QPushButton *m_pDelete = nullptr;
};

#endif // KVAMPLIFIERSWIDGET_H
