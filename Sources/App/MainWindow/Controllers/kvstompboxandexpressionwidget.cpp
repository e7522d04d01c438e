/*
 * Builds the controllers tab widget with four pages. The foot-switch page is the shared
 * FootSwitchLayout singleton, and the other three are children created here. Each refreshUI signal
 * from the communication manager is forwarded to all four pages. A null device-data pointer is
 * ignored, so every page keeps what it shows. clearUI fans out to the same four pages.
 */
#include "kvstompboxandexpressionwidget.h"

#include "footswitchlayout.h"
#include "kvcommunicationmanager.h"
#include "kvexpressionwidget.h"
#include "kvlfowidget.h"
#include "kvwahsettingswidget.h"

#include <QTabBar>

KVStompBoxAndExpressionWidget::KVStompBoxAndExpressionWidget(QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("KVTabWidgetStompbox"));
    setAccessibleName(tr("Controllers"));
    // The selected tab's caption is bold: size every tab for the bold caption.
    QFont tabFont = tabBar()->font();
    tabFont.setBold(true);
    tabBar()->setFont(tabFont);
    m_pExpression = new KVExpressionWidget(this);
    m_pLfo = new KVLFOWidget(this);
    m_pWah = new KVWahSettingsWidget(this);
    // addTab reparents the FootSwitchLayout singleton into this widget; footSwitchPage returns
    // that singleton rather than a member.
    addTab(FootSwitchLayout::instance(), tr("Stompbox Mode"));
    addTab(m_pExpression, tr("Expression Link"));
    addTab(m_pLfo, tr("LFO Link"));
    addTab(m_pWah, tr("Wah Settings"));
    // qOverload selects the refreshUI overload taking (KVDeviceDataPtr, int); onRefreshUI ignores
    // the preset level it carries.
    connect(KVCommunicationManager::instance(), qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI), this,
            &KVStompBoxAndExpressionWidget::onRefreshUI);
}

FootSwitchLayout *KVStompBoxAndExpressionWidget::footSwitchPage() const
{
    return FootSwitchLayout::instance();
}

void KVStompBoxAndExpressionWidget::onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel)
{
    Q_UNUSED(iPresetLevel)
    if (!pDeviceData)
        return;
    FootSwitchLayout::instance()->refresh(*pDeviceData);
    m_pExpression->refresh(*pDeviceData);
    m_pLfo->refresh(*pDeviceData);
    m_pWah->refresh(*pDeviceData);
}

void KVStompBoxAndExpressionWidget::clearUI()
{
    FootSwitchLayout::instance()->clearUI();
    m_pExpression->clearUI();
    m_pLfo->clearUI();
    m_pWah->clearUI();
}
