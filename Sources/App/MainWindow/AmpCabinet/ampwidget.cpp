#include "ampwidget.h"

#include "kvcontrolfactory.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QSignalBlocker>

const char *const ampWidget::kMimeFormat = "AMPPEDAL";

namespace {
const QString kAddAmp = QStringLiteral(":/images/Amp/Add-new-amplifier.png");

QPixmap cachedPixmap(const QString &strPath)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(strPath, &pixmap)) {
        pixmap.load(strPath);
        QPixmapCache::insert(strPath, pixmap);
    }
    return pixmap;
}
} // namespace

ampWidget::ampWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("KVAmpWidget"));
    setFixedSize(572, 194);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(tr("Amplifier"));
    m_pFace = new QLabel(this);
    m_pFace->setGeometry(0, 0, 572, 194);
    m_pFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    clearAmp();
}

void ampWidget::removeKnobs()
{
    qDeleteAll(m_knobs);
    m_knobs.clear();
}

void ampWidget::clearAmp()
{
    removeKnobs();
    m_amp = stAmpPedalData();
    m_bHasAmp = false;
    m_pFace->setPixmap(cachedPixmap(kAddAmp));
    setAccessibleDescription(tr("No amplifier"));
    setToolTip(tr("Add an amplifier"));
}

void ampWidget::setAmp(const stAmpPedalData &amp)
{
    // The same model again keeps its knobs: only the values move.
    const bool bSameModel = m_bHasAmp && amp.address == m_amp.address && m_knobs.size() > 0;
    m_amp = amp;
    m_bHasAmp = true;
    setAccessibleDescription(amp.displayName);
    setToolTip(amp.displayName);
    if (!bSameModel) {
        removeKnobs();
        m_pFace->setPixmap(cachedPixmap(KVPedalInfo::ampFacePath(amp.thumb)));
    }
    for (const stParamData &param : amp.params) {
        if (KVPedalInfo::controlKind(EffectAmp, param) != KVPedalInfo::ControlKnob)
            continue;
        QAbstractSlider *pKnob = m_knobs.value(param.address);
        if (!pKnob) {
            const QString strCaption = KVParameterDisplay::parameterLabel(EffectAmp, param.address, amp.address);
            pKnob = KVControlFactory::knob(param.knobType, strCaption, this);
            pKnob->setGeometry(param.x, param.y, param.width, param.height);
            const QString strParameter = param.address;
            connect(pKnob, &QAbstractSlider::valueChanged, this, [this, strParameter](int iValue) {
                storeParameterValue(strParameter, iValue);
                for (const stParamData &p : m_amp.params) {
                    if (p.address == strParameter) {
                        emit knobValueChanged(iValue, p.path);
                        break;
                    }
                }
            });
            m_knobs.insert(param.address, pKnob);
            pKnob->show();
        }
        const QSignalBlocker blocker(pKnob);
        pKnob->setRange(0, qMax(0, KVParameterDisplay::parameterMaximum(EffectAmp, param.address, amp.address)));
        pKnob->setValue(qMax(0, param.value));
        KVControlFactory::showValue(pKnob, KVParameterDisplay::parameterText(EffectAmp, param.address, amp.address,
                                                                              pKnob->value()), false);
    }
}

void ampWidget::setParameterValue(const QString &strParameter, int iValue)
{
    storeParameterValue(strParameter, iValue);
    QAbstractSlider *pKnob = m_knobs.value(strParameter);
    if (!pKnob)
        return;
    const QSignalBlocker blocker(pKnob);
    pKnob->setValue(iValue);
    KVControlFactory::showValue(pKnob, KVParameterDisplay::parameterText(EffectAmp, strParameter, m_amp.address, iValue),
                                false);
}

void ampWidget::storeParameterValue(const QString &strParameter, int iValue)
{
    for (stParamData &param : m_amp.params) {
        if (param.address == strParameter)
            param.value = iValue;
    }
}

void ampWidget::mousePressEvent(QMouseEvent *pEvent)
{
    m_bPressed = pEvent->button() == Qt::LeftButton;
    m_pressPos = pEvent->pos();
    QFrame::mousePressEvent(pEvent);
}

void ampWidget::mouseMoveEvent(QMouseEvent *pEvent)
{
    if (m_bPressed && m_bHasAmp && (pEvent->buttons() & Qt::LeftButton) &&
        (pEvent->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_bPressed = false;
        startDrag();
        return;
    }
    QFrame::mouseMoveEvent(pEvent);
}

void ampWidget::mouseReleaseEvent(QMouseEvent *pEvent)
{
    if (m_bPressed && pEvent->button() == Qt::LeftButton && rect().contains(pEvent->pos()))
        emit clicked();
    m_bPressed = false;
    QFrame::mouseReleaseEvent(pEvent);
}

void ampWidget::startDrag()
{
    // A foot switch finds the amplifier in the session by its chain slot.
    auto *pMime = new QMimeData;
    pMime->setData(QLatin1String(kMimeFormat), QByteArray::number(m_amp.slot));
    auto *pDrag = new QDrag(this);
    pDrag->setMimeData(pMime);
    const QPixmap thumb = cachedPixmap(KVPedalInfo::ampThumbnailPath(m_amp.thumb));
    pDrag->setPixmap(thumb);
    pDrag->setHotSpot(QPoint(thumb.width() / 2, thumb.height() / 2));
    setCursor(Qt::ClosedHandCursor);
    pDrag->exec(Qt::CopyAction | Qt::LinkAction, Qt::LinkAction);
    setCursor(Qt::OpenHandCursor);
}
