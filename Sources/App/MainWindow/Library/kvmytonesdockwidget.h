#ifndef KVMYTONESDOCKWIDGET_H
#define KVMYTONESDOCKWIDGET_H

#include "kvmytoneswidget.h"

#include <QDockWidget>

// The dock "MyTones" at the left of the main window, holding the preset library panel.
class KVMyTonesDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit KVMyTonesDockWidget(QWidget *parent = nullptr);
    KVMyTonesWidget *myTonesWidget() const { return m_pMyTones; }

private:
    KVMyTonesWidget *m_pMyTones;
};

#endif // KVMYTONESDOCKWIDGET_H
