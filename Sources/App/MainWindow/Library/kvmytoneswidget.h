#ifndef KVMYTONESWIDGET_H
#define KVMYTONESWIDGET_H

#include <QWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class KVMyTonesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KVMyTonesWidget(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
    void headerClicked();
    void tabSelectionChanged(int iType);

public slots:
    void onSelectRow(int iRow, int iType) {}
    void clearUI(bool bUserPreset) {}
    void onDeviceDetected() {}
    void onDeviceRemoved() {}
};

#endif // KVMYTONESWIDGET_H
