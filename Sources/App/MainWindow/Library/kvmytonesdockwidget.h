#ifndef KVMYTONESDOCKWIDGET_H
#define KVMYTONESDOCKWIDGET_H

#include "kvmytoneswidget.h"

#include <QDockWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class KVMyTonesDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit KVMyTonesDockWidget(QWidget *parent = nullptr) : QDockWidget(parent) {}
    KVMyTonesWidget *myTonesWidget() const { return m_pMyTones; }

private:
    KVMyTonesWidget *m_pMyTones = new KVMyTonesWidget;
};

#endif // KVMYTONESDOCKWIDGET_H
