#ifndef KVCABINETSWIDGET_H
#define KVCABINETSWIDGET_H

#include "kvmodelpickerwidget.h"

// The cabinet picker: the catalogue's cabinets and "Close".
class KVCabinetsWidget : public KVModelPickerWidget
{
    Q_OBJECT
public:
    explicit KVCabinetsWidget(QWidget *parent = nullptr);

public slots:
    void onDoneClicked();
};

#endif // KVCABINETSWIDGET_H
