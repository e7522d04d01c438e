/*
 * Shows an amplifier's face with one film-strip knob for each knob-type parameter, each placed at
 * its parameter's coordinates, and keeps its own copy of the amplifier record in step with the
 * knobs. setAmp builds the knobs or reuses them, and setParameterValue moves one knob as the unit
 * reports it. A knob turned by the user reaches the outside only through knobValueChanged, which
 * is forwarded from that knob's sliderValueChanged. While the amplifier is bypassed, a dark glass
 * label covers the lamp printed on the face. A left click emits clicked, and a left drag carries
 * the amplifier's chain slot.
 */
#include "ampwidget.h"

#include "kvcontrolfactory.h"
#include "kvfilmstripknob.h"
#include "kvpixmapstore.h"
#include "kvvaluelabel.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

// The format under which startDrag stores the slot; a drop target has to read this same format.
const char *const ampWidget::kMimeFormat = "AMPPEDAL";

namespace {
const QString kAddAmp = QStringLiteral(":/images/Amp/Add-new-amplifier.png");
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
    // Lets presses pass through to the frame itself, where click and drag are handled.
    m_pFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pPowerLamp = new QLabel(this);
    m_pPowerLamp->setObjectName(QStringLiteral("KVAmpPowerLamp"));
    m_pPowerLamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pPowerLamp->hide();
    m_pValueLabel = new KVValueLabel(this);
    // Has to come after the labels are created, because clearAmp sets the face pixmap and places
    // the lamp.
    clearAmp();
}

// Hides the glass first, so nothing covers the face when there is no amplifier or no "ENABLE"
// parameter with a positive size. Otherwise it draws a glass for the first such parameter, one
// pixel larger on every side than that parameter's box. For example, a 20 x 20 box at (100, 50)
// gives a 22 x 22 glass at (99, 49). The glass is visible only while the power is off.
void ampWidget::placePowerLamp()
{
    m_pPowerLamp->hide();
    if (!m_bHasAmp)
        return;
    for (const stParamData &param : m_amp.params) {
        if (param.address != QLatin1String("ENABLE") || param.width <= 0 || param.height <= 0)
            continue;
        // A dark glass over the printed jewel: the face's lamp shows through only when on.
        const QRect rect(param.x - 1, param.y - 1, param.width + 2, param.height + 2);
        QPixmap glass(rect.size());
        glass.fill(Qt::transparent);
        QPainter painter(&glass);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred two pixels up and left of the middle, with a radius of 0.6 of the width; a
        // 22-pixel glass gets its centre at (9, 9) and a radius of 13.2.
        QRadialGradient shade(QPointF(rect.width() / 2.0 - 2, rect.height() / 2.0 - 2), rect.width() * 0.6);
        shade.setColorAt(0, QColor(70, 20, 20));
        shade.setColorAt(1, QColor(25, 5, 5));
        painter.setPen(QPen(QColor(200, 200, 200), 2));
        painter.setBrush(shade);
        // Inset by one pixel so the two-pixel pen is not cut off at the pixmap's edge.
        painter.drawEllipse(QRectF(1, 1, rect.width() - 2, rect.height() - 2));
        painter.end();
        m_pPowerLamp->setPixmap(glass);
        m_pPowerLamp->setGeometry(rect);
        m_pPowerLamp->setVisible(!m_bPowerOn);
        // Lifted above the face label, which was created before it.
        m_pPowerLamp->raise();
        return;
    }
}

// clearAmp and setAmp leave m_bPowerOn alone, so the state stored here is used again whenever they
// rebuild the glass.
void ampWidget::setPowerLamp(bool bOn)
{
    m_bPowerOn = bOn;
    placePowerLamp();
}

// Deletes the knobs and captions and empties both maps, so the next setAmp creates fresh ones; the
// shared value label stays.
void ampWidget::removeKnobs()
{
    qDeleteAll(m_knobs);
    m_knobs.clear();
    qDeleteAll(m_captions);
    m_captions.clear();
}

// With m_bHasAmp false, placePowerLamp leaves the glass hidden; the power state itself is kept.
void ampWidget::clearAmp()
{
    removeKnobs();
    m_amp = stAmpPedalData();
    m_bHasAmp = false;
    m_pFace->setPixmap(KVPixmapStore::pixmap(kAddAmp));
    placePowerLamp();
    setAccessibleDescription(tr("No amplifier"));
    setToolTip(tr("Add an amplifier"));
}

// For each knob-type parameter this creates the knob if it is missing, then sets its path, range,
// value and text. When the model stays the same, knobs already present are reused, and any knob
// whose parameter is gone from the new record is not removed.
void ampWidget::setAmp(const stAmpPedalData &amp)
{
    // The same model again keeps its knobs: only the values move.
    const bool bSameModel = m_bHasAmp && amp.address == m_amp.address && m_knobs.size() > 0;
    m_amp = amp;
    m_bHasAmp = true;
    setAccessibleDescription(amp.displayName);
    setToolTip(amp.displayName);
    // A different model drops every knob and changes the face; an unknown model gets a drawn face
    // named after its address.
    if (!bSameModel) {
        removeKnobs();
        m_pFace->setPixmap(amp.unknownModel ? plainFace(amp.address)
                                            : KVPixmapStore::pixmap(KVPedalInfo::ampFacePath(amp.thumb)));
    }
    placePowerLamp();
    for (const stParamData &param : amp.params) {
        if (KVPedalInfo::controlKind(EffectAmp, param) != KVPedalInfo::ControlKnob)
            continue;
        // Every entry in m_knobs is made below by KVControlFactory::knob and used as a
        // KVFilmStripKnob.
        auto *pKnob = static_cast<KVFilmStripKnob *>(m_knobs.value(param.address));
        const bool bNew = !pKnob;
        if (bNew) {
            const QString strCaption = amp.unknownModel
                                           ? param.address
                                           : KVParameterDisplay::parameterLabel(EffectAmp, param.address, amp.address);
            pKnob = static_cast<KVFilmStripKnob *>(KVControlFactory::knob(param.knobType, strCaption, this));
            pKnob->setGeometry(param.x, param.y, param.width, param.height);
            const QString strParameter = param.address;
            // A user turn updates the record first, then the knob's shown value and its caption.
            connect(pKnob, &QAbstractSlider::valueChanged, this, [this, pKnob, strParameter](int iValue) {
                storeParameterValue(strParameter, iValue);
                KVControlFactory::showValue(pKnob, valueText(strParameter, iValue));
                showPlainCaption(strParameter, iValue);
            });
            if (amp.unknownModel) {
                // The plain face prints nothing: the parameter's name and raw value under it.
                auto *pCaption = new QLabel(this);
                pCaption->setObjectName(QStringLiteral("KVAmpPlainCaption"));
                pCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                pCaption->setStyleSheet(QStringLiteral("color:white;font-size:10px;"));
                pCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
                pCaption->setGeometry(param.x - 16, param.y + param.height + 2, param.width + 32, 14);
                pCaption->show();
                m_captions.insert(param.address, pCaption);
            }
            // Outward, the knob's raw value and path go through knobValueChanged.
            connect(pKnob, &KVFilmStripKnob::sliderValueChanged, this, &ampWidget::knobValueChanged);
            m_knobs.insert(param.address, pKnob);
            pKnob->show();
        }
        pKnob->setPath(param.path);
        // A model the catalogue does not know: 0 to 99, or up to the largest value seen.
        const int iMaximum = amp.unknownModel
                                 ? KVPedalInfo::unknownModelMaximum(param.value, qMax(param.maxValue, pKnob->maximum()))
                                 : KVParameterDisplay::parameterMaximum(EffectAmp, param.address, amp.address);
        // The range is set before the value so the value is not clamped to an older range;
        // negatives become 0, so a value of -3 shows as 0.
        pKnob->setRange(0, qMax(0, iMaximum));
        pKnob->setValueFromDevice(qMax(0, param.value));
        KVControlFactory::showValue(pKnob, valueText(param.address, pKnob->value()));
        showPlainCaption(param.address, pKnob->value());
        if (bNew) {
            // Attached after the first value, so showing an amplifier raises no label.
            const QString strParameter = param.address;
            pKnob->setValueLabel(m_pValueLabel, [this, strParameter](int iValue) { return valueText(strParameter, iValue); });
        }
    }
}

// The record is updated even when the parameter has no knob. For an unknown model, a value above
// the knob's maximum widens the range first so that setValueFromDevice does not clamp it.
void ampWidget::setParameterValue(const QString &strParameter, int iValue)
{
    storeParameterValue(strParameter, iValue);
    auto *pKnob = static_cast<KVFilmStripKnob *>(m_knobs.value(strParameter));
    if (!pKnob)
        return;
    if (m_amp.unknownModel && iValue > pKnob->maximum())
        pKnob->setMaximum(KVPedalInfo::unknownModelMaximum(iValue, pKnob->maximum()));
    pKnob->setValueFromDevice(iValue);
    KVControlFactory::showValue(pKnob, valueText(strParameter, iValue));
    showPlainCaption(strParameter, iValue);
}

// Only unknown models have captions; a parameter "DRIVE" at 42 reads "DRIVE 42".
void ampWidget::showPlainCaption(const QString &strParameter, int iValue)
{
    if (QLabel *pCaption = m_captions.value(strParameter))
        pCaption->setText(strParameter + QLatin1Char(' ') + QString::number(iValue));
}

// Text for a known model comes from the catalogue, looked up by effect type, parameter and model
// address.
QString ampWidget::valueText(const QString &strParameter, int iValue) const
{
    if (m_amp.unknownModel)
        return QString::number(iValue);
    return KVParameterDisplay::parameterText(EffectAmp, strParameter, m_amp.address, iValue);
}

// Drawn at the face's fixed size so knobs placed at their parameters' coordinates land on it: the
// name goes in the upper band (y 24 to 80) and the knob panel in the lower band (y 100 to 182).
QPixmap ampWidget::plainFace(const QString &strDeviceName)
{
    // No artwork for a model the catalogue does not know: a plain cabinet front with the
    // unit's device name and a panel for the knobs.
    QPixmap face(572, 194);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0xa0), 2));
    painter.setBrush(QColor(0x2e, 0x30, 0x36));
    painter.drawRoundedRect(QRectF(2, 2, 568, 190), 10, 10);
    painter.setBrush(QColor(0x46, 0x48, 0x50));
    painter.drawRoundedRect(QRectF(16, 100, 540, 82), 5, 5);
    QFont nameFont = painter.font();
    nameFont.setPixelSize(26);
    nameFont.setBold(true);
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    painter.drawText(QRect(16, 24, 540, 56), Qt::AlignCenter, strDeviceName);
    return face;
}

// Sets every parameter with that address; when none matches, nothing changes.
void ampWidget::storeParameterValue(const QString &strParameter, int iValue)
{
    for (stParamData &param : m_amp.params) {
        if (param.address == strParameter)
            param.value = iValue;
    }
}

// Remembers a left press and where it happened, for the drag threshold and for the click on
// release.
void ampWidget::mousePressEvent(QMouseEvent *pEvent)
{
    m_bPressed = pEvent->button() == Qt::LeftButton;
    m_pressPos = pEvent->pos();
    QFrame::mousePressEvent(pEvent);
}

// A drag starts only with an amplifier shown, once the move reaches the drag distance in Manhattan
// length. With a distance of 10, moving 6 right and 5 down (11) starts one. Clearing m_bPressed
// first means the release after the drag emits no clicked.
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

// A release outside the frame, or after a right press, cancels the click.
void ampWidget::mouseReleaseEvent(QMouseEvent *pEvent)
{
    if (m_bPressed && pEvent->button() == Qt::LeftButton && rect().contains(pEvent->pos()))
        emit clicked();
    m_bPressed = false;
    QFrame::mouseReleaseEvent(pEvent);
}

// The slot is written as decimal text, so slot 3 becomes "3". exec returns only when the drag
// ends, and then the open-hand cursor is restored.
void ampWidget::startDrag()
{
    // A foot switch finds the amplifier in the session by its chain slot.
    auto *pMime = new QMimeData;
    pMime->setData(QLatin1String(kMimeFormat), QByteArray::number(m_amp.slot));
    auto *pDrag = new QDrag(this);
    pDrag->setMimeData(pMime);
    const QPixmap thumb = KVPixmapStore::pixmap(KVPedalInfo::ampThumbnailPath(m_amp.thumb));
    pDrag->setPixmap(thumb);
    pDrag->setHotSpot(QPoint(thumb.width() / 2, thumb.height() / 2));
    setCursor(Qt::ClosedHandCursor);
    pDrag->exec(Qt::CopyAction | Qt::LinkAction, Qt::LinkAction);
    setCursor(Qt::OpenHandCursor);
}
