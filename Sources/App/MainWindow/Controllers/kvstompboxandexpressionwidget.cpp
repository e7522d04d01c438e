#include "kvstompboxandexpressionwidget.h"

#include "footswitchlayout.h"
#include "kvcommunicationmanager.h"
#include "kvexpressionwidget.h"
#include "kvlfowidget.h"
#include "kvwahsettingswidget.h"

KVStompBoxAndExpressionWidget::KVStompBoxAndExpressionWidget(QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("KVTabWidgetStompbox"));
    setAccessibleName(tr("Controllers"));
    setDocumentMode(false);
    m_pExpression = new KVExpressionWidget(this);
    m_pLfo = new KVLFOWidget(this);
    m_pWah = new KVWahSettingsWidget(this);
    addTab(FootSwitchLayout::instance(), tr("Stompbox Mode"));
    addTab(m_pExpression, tr("Expression Link"));
    addTab(m_pLfo, tr("LFO Link"));
    addTab(m_pWah, tr("Wah Settings"));
    // TEMP-SESSION until the snapshot signals land
    connect(KVCommunicationManager::instance(), qOverload<KVDeviceData *, int>(&KVCommunicationManager::refreshUI), this,
            [this](KVDeviceData *p, int i) { onRefreshUI(KVDeviceDataPtr(new KVDeviceData(*p)), i); });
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
