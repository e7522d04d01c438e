/*
 * Binds the shared link page to the expression pedal. Values from the unit and from a device
 * snapshot go to the show* methods, which display them without sending, while the three write
 * hooks forward user edits to the communication manager's treadle setters. Each per-value change
 * signal updates only its own part, so a link change keeps the shown minimum and maximum as they
 * are, apart from clamping to the new range.
 */
#include "kvexpressionwidget.h"

#include "kvcommunicationmanager.h"

KVExpressionWidget::KVExpressionWidget(QWidget *parent)
    : KVControllerLinkWidget(QStringLiteral("treadle"), parent)
{
    setObjectName(QStringLiteral("KVExpressionWidget"));
    setAccessibleName(tr("Expression Link"));
    KVCommunicationManager *pManager = KVCommunicationManager::instance();
    connect(pManager, &KVCommunicationManager::updateTreadleInfo, this, &KVExpressionWidget::onUpdateTreadleInfo);
    connect(pManager, &KVCommunicationManager::treadleLinkChangedOnDevice, this,
            &KVExpressionWidget::onTreadleLinkChangedOnDevice);
    connect(pManager, &KVCommunicationManager::treadleMinChangedOnDevice, this,
            &KVExpressionWidget::onTreadleMinChangedOnDevice);
    connect(pManager, &KVCommunicationManager::treadleMaxChangedOnDevice, this,
            &KVExpressionWidget::onTreadleMaxChangedOnDevice);
}

void KVExpressionWidget::refresh(const KVDeviceData &data)
{
    QList<stAmpPedalData> chain;
    // The components are copied by value into the page's own chain, so the page does not hold the
    // snapshot's pointers.
    for (const QSharedPointer<stAmpPedalData> &pComponent : data.components)
        chain.append(*pComponent);
    showController(chain, data.treadleLink, data.treadleMin, data.treadleMax);
}

void KVExpressionWidget::onUpdateTreadleInfo(QString strLink, int iMin, int iMax)
{
    showLink(strLink);
    showMin(iMin);
    showMax(iMax);
}

void KVExpressionWidget::onUpdateTreadleMinMax(QString strLink, int iMin, int iMax)
{
    // The link in the message is ignored; the page's current link decides the range these values
    // are clamped to and how they are formatted.
    Q_UNUSED(strLink)
    showMin(iMin);
    showMax(iMax);
}

void KVExpressionWidget::onTreadleLinkChangedOnDevice(QString strLink, int iEffectType)
{
    Q_UNUSED(iEffectType)
    showLink(strLink);
}

void KVExpressionWidget::onTreadleMinChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showMin(iValue);
}

void KVExpressionWidget::onTreadleMaxChangedOnDevice(QString strLink, int iValue)
{
    Q_UNUSED(strLink)
    showMax(iValue);
}

void KVExpressionWidget::writeLink(const QString &strLink)
{
    KVCommunicationManager::instance()->linkTreadle(strLink);
}

void KVExpressionWidget::writeMin(int iValue)
{
    KVCommunicationManager::instance()->setTreadleMin(iValue);
}

void KVExpressionWidget::writeMax(int iValue)
{
    KVCommunicationManager::instance()->setTreadleMax(iValue);
}
