/*
 * Wraps the preset library panel in a fixed dock at the left, with an empty widget as its title
 * bar, no context menu and at most 195 pixels of width.
 */
#include "kvmytonesdockwidget.h"

#include "kvmytoneswidget.h"

KVMyTonesDockWidget::KVMyTonesDockWidget(QWidget *parent) : QDockWidget(QStringLiteral("MyTones"), parent)
{
    setObjectName(QStringLiteral("KVMainWindowRightPanelDockWidget"));
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setAllowedAreas(Qt::LeftDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMaximumWidth(195);
    setTitleBarWidget(new QWidget(this));
    m_pMyTones = new KVMyTonesWidget(this);
    setWidget(m_pMyTones);
}
