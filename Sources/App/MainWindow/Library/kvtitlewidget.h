#ifndef KVTITLEWIDGET_H
#define KVTITLEWIDGET_H

#include <QDockWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class KVTitleWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit KVTitleWidget(QWidget *parent = nullptr) : QDockWidget(parent) {}

public slots:
    void onStorePresetClicked() {}
    void onDeviceDetected() {}
    void onDeviceRemoved() {}
    void clearUI() {}
};

#endif // KVTITLEWIDGET_H
