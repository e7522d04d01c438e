/*
 * Draws one pedal slot of the board and builds one child control per parameter of its record, each
 * placed by scaled() at the parameter's rectangle, offset by the face rectangle. The constructor
 * sizes the slot and the face from the scale and the narrow flag. buildControls(), and
 * addFootSwitch() for the on/off parameter, then fill m_controls and m_paths keyed by parameter
 * name. parameterValue(), setParameterFromDevice() and currentPedal() later read and write through
 * those same keys. User edits leave as signals carrying the record's path, while values from the
 * unit only move controls and the LED.
 */
#include "pedalwidget.h"

#include "kveqslider.h"
#include "kvfilmstripknob.h"
#include "kvparameterdisplay.h"
#include "kvpedalinfo.h"
#include "kvpixmapstore.h"
#include "kvpushbutton.h"
#include "kvspecialslider.h"
#include "kvswitch.h"
#include "kvvaluelabel.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Serves as the foot switch's parameter name and as its key in m_controls and m_paths, which is
// how parameterValue() and setParameterFromDevice() reach it.
const QString kEnable = QStringLiteral("ENABLE");
const QString kAmount = QStringLiteral("AMOUNT");

QString emptySlotImage()
{
    return QStringLiteral(":/images/Pedals/Add-new-pedal.png");
}

QString ledImage(bool bOn)
{
    return bOn ? QStringLiteral(":/images/Pedals/LED-red_ON.png") : QStringLiteral(":/images/Pedals/LED-red_OFF.png");
}

// The display printed on the pitch pedals, where their amount is shown all the time.
QRect amountDisplay(const QString &strModel)
{
    // The rectangles are in unscaled pedal coordinates and go through scaled() in buildControls().
    // Any other model gets an invalid QRect, so its AMOUNT uses the shared value label instead of
    // a fixed display.
    if (strModel == QLatin1String("WHAMMY"))
        return QRect(12, 39, 45, 10);
    if (strModel == QLatin1String("HARMONY"))
        return QRect(10, 62, 45, 10);
    return QRect();
}

} // namespace

PedalWidget::PedalWidget(KVComponentPtr pPedal, QWidget *parent, int iScale)
    : QWidget(parent)
    , m_pPedal(pPedal ? pPedal : emptySlotRecord())
    , m_iScale(qMax(1, iScale))
{
    setObjectName(QStringLiteral("KVPedalWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    const bool bNarrow = isNarrow();
    const int iFaceWidth = (bNarrow ? kNarrowWidth : kPedalWidth) * m_iScale;
    // For example, at scale 2 a normal pedal's face starts at (116 - 110) / 2 * 2 = 6 and is 220
    // wide, while a narrow one starts at 40 and is 148 wide. Both sit inside a 232 × 364 widget.
    const int iLeft = bNarrow ? kNarrowMargin * m_iScale : (kSlotWidth - kPedalWidth) / 2 * m_iScale;
    m_faceRect = QRect(iLeft, 0, iFaceWidth, kPedalHeight * m_iScale);
    setFixedSize(kSlotWidth * m_iScale, kPedalHeight * m_iScale);
    m_strImagePath = isEmptySlot() ? emptySlotImage() : KVPedalInfo::pedalImagePath(m_pPedal->thumb);
    setToolTip(isEmptySlot() ? tr("Add an effect") : m_pPedal->displayName);
    setAccessibleName(isEmptySlot() ? tr("Empty slot") : m_pPedal->displayName);
    setCursor(Qt::OpenHandCursor);
    // An empty slot gets no tab focus and no controls, so m_controls stays empty and
    // parameterValue() answers -1 for every name.
    if (!isEmptySlot()) {
        setFocusPolicy(Qt::TabFocus);
        buildControls();
    }
}

KVComponentPtr PedalWidget::emptySlotRecord()
{
    // Built once on the first call; every empty slot shares this one record, which is why
    // currentPedal() copies before writing into a record.
    static const KVComponentPtr s_pEmpty = [] {
        auto pRecord = QSharedPointer<stAmpPedalData>::create();
        pRecord->effectType = EffectEmptySlot;
        pRecord->thumb = QStringLiteral("/Add-new-pedal.png");
        return KVComponentPtr(pRecord);
    }();
    return s_pEmpty;
}

KVComponentPtr PedalWidget::currentPedal() const
{
    // A copy, so the widget's snapshot, which may be the shared empty record, keeps its original
    // values.
    auto pCopy = QSharedPointer<stAmpPedalData>::create(*m_pPedal);
    for (stParamData &param : pCopy->params) {
        const int iValue = parameterValue(param.address);
        // A parameter without a control reports -1 and keeps the value it had in the record.
        if (iValue >= 0)
            param.value = iValue;
    }
    return pCopy;
}

int PedalWidget::effectType() const
{
    return m_pPedal->effectType;
}

bool PedalWidget::isEmptySlot() const
{
    return m_pPedal->effectType == EffectEmptySlot;
}

bool PedalWidget::isNarrow() const
{
    return KVPedalInfo::isNarrowPedal(m_pPedal->effectType, m_pPedal->address);
}

void PedalWidget::setDragging(bool bDragging)
{
    // Calling twice with the same state neither touches the children nor repaints.
    if (m_bDragging == bDragging)
        return;
    m_bDragging = bDragging;
    // While dragging, every direct child is hidden. Afterwards each is shown again except the
    // shared value label, which only stays as visible as it already is, and it was hidden by the
    // drag.
    for (QWidget *pControl : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        pControl->setVisible(!bDragging && (pControl != m_pValueLabel || m_pValueLabel->isVisible()));
    update();
}

QRect PedalWidget::scaled(int iX, int iY, int iWidth, int iHeight) const
{
    // With the face at x = 6 and scale 2, a parameter at (10, 30, 20, 20) lands at (26, 60, 40,
    // 40).
    return QRect(m_faceRect.left() + iX * m_iScale, iY * m_iScale, iWidth * m_iScale, iHeight * m_iScale);
}

QString PedalWidget::valueText(const QString &strParameter, int iValue) const
{
    // A model the catalogue does not know has no rule for its values: the raw value.
    if (m_pPedal->unknownModel && strParameter != kEnable)
        return QString::number(iValue);
    return KVParameterDisplay::parameterText(m_pPedal->effectType, strParameter, m_pPedal->address, iValue);
}

QString PedalWidget::caption(const QString &strParameter, int iValue) const
{
    // Two lines for the shared value label: the parameter's label, then its value text.
    return KVParameterDisplay::parameterLabel(m_pPedal->effectType, strParameter, m_pPedal->address) +
           QLatin1Char('\n') + valueText(strParameter, iValue);
}

void PedalWidget::buildControls()
{
    m_pValueLabel = new KVValueLabel(this);
    const QRect display = amountDisplay(m_pPedal->address);
    const int iType = m_pPedal->effectType;
    const QString strModel = m_pPedal->address;

    for (const stParamData &param : m_pPedal->params) {
        const KVPedalInfo::ControlKind kind = KVPedalInfo::controlKind(iType, param);
        if (kind == KVPedalInfo::ControlNone)
            continue;
        if (kind == KVPedalInfo::ControlFootSwitch) {
            addFootSwitch(param);
            continue;
        }
        const QString strName = param.address;
        const QString strLabel = KVParameterDisplay::parameterLabel(iType, strName, strModel);
        const QRect rect = scaled(param.x, param.y, param.width, param.height);
        // The catalogue's maximum wins; without one, the record's maxValue is used, and 99 if that
        // is zero too. For example, catalogue 0 and record 0 give a 0–99 range.
        int iMaximum = KVParameterDisplay::parameterMaximum(iType, strName, strModel);
        if (iMaximum <= 0)
            iMaximum = param.maxValue > 0 ? param.maxValue : 99;
        // The path is stored under the name so signals and currentPedal() can be matched back to
        // the record.
        m_paths.insert(strName, param.path);

        // The three two-state kinds share one KVSwitch and differ only in their image pair.
        if (kind == KVPedalInfo::ControlSwitch || kind == KVPedalInfo::ControlRedSwitch ||
            kind == KVPedalInfo::ControlToggle) {
            QString strOn, strOff;
            if (kind == KVPedalInfo::ControlSwitch) {
                strOn = QStringLiteral(":/images/Filmstrips/k-b1_ON.png");
                strOff = QStringLiteral(":/images/Filmstrips/k-b1_OFF.png");
            } else if (kind == KVPedalInfo::ControlRedSwitch) {
                strOn = QStringLiteral(":/images/Filmstrips/RedSwitch_Right.png");
                strOff = QStringLiteral(":/images/Filmstrips/RedSwitch_Left.png");
            } else {
                strOn = QStringLiteral(":/images/Pedals/ToggleSwitch_Down.png");
                strOff = QStringLiteral(":/images/Pedals/ToggleSwitch_Up.png");
            }
            auto *pSwitch = new KVSwitch(strOn, strOff, this);
            pSwitch->setGeometry(rect);
            pSwitch->setPath(param.path);
            pSwitch->setAccessibleName(strLabel);
            pSwitch->setValue(param.value);
            // The caption callback captures the name, so the shared label can show whichever
            // control is being handled.
            pSwitch->setValueLabel(m_pValueLabel, [this, strName](int iValue) { return caption(strName, iValue); });
            // Each change goes out twice: with the path for sending, and by name through
            // parameterEdited for the other view of the pedal.
            connect(pSwitch, &KVSwitch::switchValueChanged, this, [this, strName](int iValue, const QString &strPath) {
                emit switchValueChanged(iValue, strPath);
                emit parameterEdited(strName, iValue);
            });
            connect(pSwitch, &KVPushButton::doubleClicked, this, &PedalWidget::openZoom);
            m_controls.insert(strName, pSwitch);
            continue;
        }

        KVValueSlider *pSlider = nullptr;
        if (kind == KVPedalInfo::ControlVolumeSlider) {
            auto *pVolume = new KVSpecialSlider(QStringLiteral(":/images/Pedals/wah/4_Volume_handle.png"),
                                                QStringLiteral(":/images/Pedals/wah/4_Volume_bg.png"),
                                                QStringLiteral(":/images/Pedals/wah/4_Volume_level.png"), this);
            // The volume slider also forwards its own signal, in addition to the generic
            // sliderValueChanged connected below.
            connect(pVolume, &KVSpecialSlider::volumeSliderValueChanged, this, &PedalWidget::volumeSliderValueChanged);
            pSlider = pVolume;
        } else if (kind == KVPedalInfo::ControlEQSlider) {
            pSlider = new KVEQSlider(QStringLiteral(":/images/Filmstrips/k-b2.png"),
                                     QStringLiteral(":/images/Filmstrips/k-b2_bg.png"), this);
        } else {
            pSlider = new KVFilmStripKnob(KVPedalInfo::knobStripPath(param.knobType),
                                          KVPedalInfo::knobStripFrameCount(param.knobType),
                                          KVPedalInfo::knobStripIsVertical(param.knobType), this);
        }
        connect(pSlider, &KVValueSlider::sliderValueChanged, this, &PedalWidget::sliderValueChanged);
        connect(pSlider, &QAbstractSlider::valueChanged, this,
                [this, strName](int iValue) { emit parameterEdited(strName, iValue); });
        // An unknown model's face paints each raw value under its control, so the whole widget
        // must repaint on every change.
        if (m_pPedal->unknownModel) // the face prints the raw values
            connect(pSlider, &QAbstractSlider::valueChanged, this, QOverload<>::of(&QWidget::update));
        pSlider->setGeometry(rect);
        // The range is set before the value, so a stored value above QAbstractSlider's default
        // maximum of 99 is not clamped.
        pSlider->setRange(0, iMaximum);
        pSlider->setValue(param.value);
        pSlider->setPath(param.path);
        pSlider->setAccessibleName(strLabel);
        // Only the pitch models' AMOUNT gets its own label at the printed display, showing only
        // the value text; every other parameter shares m_pValueLabel with a two-line caption.
        if (strName == kAmount && display.isValid()) {
            m_pAmountLabel = new KVValueLabel(this);
            m_pAmountLabel->setFixedPlace(scaled(display.x(), display.y(), display.width(), display.height()));
            m_pAmountLabel->setText(valueText(strName, pSlider->value()));
            pSlider->setValueLabel(m_pAmountLabel, [this, strName](int iValue) { return valueText(strName, iValue); });
        } else {
            pSlider->setValueLabel(m_pValueLabel, [this, strName](int iValue) { return caption(strName, iValue); });
        }
        m_controls.insert(strName, pSlider);
    }
    // Raised after all controls exist, so the shared label draws above the controls created after
    // it.
    m_pValueLabel->raise();
}

void PedalWidget::addFootSwitch(const stParamData &param)
{
    // Any nonzero stored value becomes 1, so the click handler's toggle always flips between 0 and
    // 1.
    m_iEnable = param.value != 0 ? 1 : 0;
    m_paths.insert(kEnable, param.path);
    m_pFootSwitch = new KVPushButton(this);
    m_pFootSwitch->setObjectName(QStringLiteral("KVPedalSwitch"));
    const QString strUp = m_pPedal->switchONImg.isEmpty() ? QString()
                                                          : KVPedalInfo::pedalSwitchImagePath(m_pPedal->switchONImg);
    // Without an OFF image the pressed state reuses the ON image.
    const QString strDown = m_pPedal->switchOFFImg.isEmpty() ? strUp
                                                             : KVPedalInfo::pedalSwitchImagePath(m_pPedal->switchOFFImg);
    // Only the "Normal" switch type gets an up image; other types show only the down image.
    if (m_pPedal->switchType == QLatin1String("Normal"))
        m_pFootSwitch->setImages(strUp, strDown);
    else
        m_pFootSwitch->setImages(QString(), strDown);
    // The record's own switch rectangle is used when it has a width; otherwise the ENABLE
    // parameter's rectangle is used.
    QRect rect = m_pPedal->switchWidth > 0 ? scaled(m_pPedal->switchX, m_pPedal->switchY, m_pPedal->switchWidth,
                                                    m_pPedal->switchHeight)
                                           : scaled(param.x, param.y, param.width, param.height);
    m_pFootSwitch->setGeometry(rect);
    m_pFootSwitch->setAccessibleName(tr("%1 on/off").arg(m_pPedal->displayName));
    m_pFootSwitch->setAccessibleDescription(valueText(kEnable, m_iEnable));
    m_pFootSwitch->setCursor(Qt::PointingHandCursor);
    // The state flips locally first, so the LED and both signals carry the new value.
    connect(m_pFootSwitch, &QAbstractButton::clicked, this, [this] {
        m_iEnable = m_iEnable ? 0 : 1;
        setLed(m_iEnable != 0);
        emit pedalOnOffSwitchClicked(m_iEnable, m_paths.value(kEnable));
        emit parameterEdited(kEnable, m_iEnable);
    });
    connect(m_pFootSwitch, &KVPushButton::doubleClicked, this, &PedalWidget::openZoom);
    m_controls.insert(kEnable, m_pFootSwitch);

    // The LED sits beside the foot switch, clear of the name plate above it.
    const int iLed = 12 * m_iScale;
    m_pLed = new QLabel(this);
    m_pLed->setObjectName(QStringLiteral("KVPedalLED"));
    m_pLed->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The LED sits 3 scaled pixels right of the switch and is centred on it vertically: a switch
    // spanning x 40–69 at scale 1 puts the 12-pixel LED at x 73.
    m_pLed->setGeometry(rect.right() + 1 + 3 * m_iScale, rect.center().y() - iLed / 2, iLed, iLed);
    m_pLed->setScaledContents(true);
    setLed(m_iEnable != 0);
}

void PedalWidget::setLed(bool bOn)
{
    // Both guards matter: setParameterFromDevice() and a pedal without a foot switch can reach
    // here with no LED or button.
    if (m_pLed)
        m_pLed->setPixmap(KVPixmapStore::pixmap(ledImage(bOn)));
    if (m_pFootSwitch)
        m_pFootSwitch->setAccessibleDescription(valueText(kEnable, bOn ? 1 : 0));
}

int PedalWidget::parameterValue(const QString &strParameter) const
{
    if (strParameter == kEnable)
        return m_pFootSwitch ? m_iEnable : -1;
    QWidget *pControl = m_controls.value(strParameter);
    // KVValueSlider is tried first; anything in m_controls that is neither a slider nor a
    // KVSwitch, such as the foot switch, gives -1.
    if (auto *pSlider = qobject_cast<KVValueSlider *>(pControl))
        return pSlider->value();
    if (auto *pSwitch = qobject_cast<KVSwitch *>(pControl))
        return pSwitch->value();
    return -1;
}

void PedalWidget::setParameterFromDevice(const QString &strParameter, int iValue)
{
    if (strParameter == kEnable) {
        // Only the LED and m_iEnable change; no signal is emitted, unlike the click path.
        if (m_pFootSwitch) {
            m_iEnable = iValue != 0 ? 1 : 0;
            setLed(m_iEnable != 0);
        }
        return;
    }
    QWidget *pControl = m_controls.value(strParameter);
    auto *pSlider = qobject_cast<KVValueSlider *>(pControl);
    // For an unknown model a value above the current maximum widens the range first, so the value
    // is not clamped.
    if (pSlider && m_pPedal->unknownModel && iValue > pSlider->maximum())
        pSlider->setMaximum(KVPedalInfo::unknownModelMaximum(iValue, pSlider->maximum()));
    if (pSlider)
        pSlider->setValueFromDevice(iValue);
    else if (auto *pSwitch = qobject_cast<KVSwitch *>(pControl))
        pSwitch->setValueFromDevice(iValue);
}

void PedalWidget::onFootSwitchClicked(int iType, int iValue)
{
    // Matched by effect type alone, so every pedal of that type on the board follows the
    // controller's switch.
    if (iType == m_pPedal->effectType)
        setParameterFromDevice(kEnable, iValue);
}

void PedalWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_bDragging) {
        // While dragging, the empty-pedal image fills the full-width face area, even for a narrow
        // pedal.
        painter.drawPixmap(QRect((kSlotWidth - kPedalWidth) / 2 * m_iScale, 0, kPedalWidth * m_iScale, height()),
                           KVPixmapStore::pixmap(QStringLiteral(":/images/Pedals/Empty-pedal.png")));
        return;
    }
    // The empty-slot image uses the full pedal width; a real pedal uses m_faceRect, which is
    // narrower for narrow pedals.
    const QRect target = isEmptySlot() ? QRect((kSlotWidth - kPedalWidth) / 2 * m_iScale, 0, kPedalWidth * m_iScale,
                                               height())
                                       : m_faceRect;
    if (m_pPedal->unknownModel)
        paintPlainFace(painter);
    else
        painter.drawPixmap(target, KVPixmapStore::pixmap(m_strImagePath, target.size()));
    // The focus frame is drawn last, on top of whichever face was painted.
    if (m_focusFrame.isShown(this))
        KVFocusFrame::paint(painter, m_faceRect, 6 * m_iScale);
}

void PedalWidget::paintPlainFace(QPainter &painter)
{
    // No artwork for a model the catalogue does not know: a plain enclosure with the
    // unit's device name, each knob's parameter name and raw value under it.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(m_faceRect).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0xa0), 2 * m_iScale));
    painter.setBrush(QColor(0x3a, 0x3c, 0x42));
    painter.drawRoundedRect(face, 8 * m_iScale, 8 * m_iScale);
    QFont nameFont = font();
    nameFont.setPixelSize(11 * m_iScale);
    nameFont.setBold(true);
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    // The model name from the record is centred in an 18-pixel strip inset 4 pixels from each side
    // of the face and elided to fit.
    const QRect nameRect(m_faceRect.left() + 4 * m_iScale, 6 * m_iScale, m_faceRect.width() - 8 * m_iScale, 18 * m_iScale);
    painter.drawText(nameRect, Qt::AlignCenter,
                     QFontMetrics(nameFont).elidedText(m_pPedal->address, Qt::ElideRight, nameRect.width()));
    QFont captionFont = font();
    captionFont.setPixelSize(8 * m_iScale);
    painter.setFont(captionFont);
    for (const stParamData &param : m_pPedal->params) {
        QWidget *pControl = m_controls.value(param.address);
        // Parameters without a control and the foot switch get no caption.
        if (!pControl || param.address == kEnable)
            continue;
        // The caption strip runs from 10 scaled pixels left of the control to 10 right of it, just
        // under its bottom edge. A 30-wide control at scale 1 gets a 50-wide strip.
        const QRect below(pControl->x() - 10 * m_iScale, pControl->geometry().bottom() + 1,
                          pControl->width() + 20 * m_iScale, 12 * m_iScale);
        painter.drawText(below, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(captionFont).elidedText(
                             param.address + QLatin1Char(' ') + QString::number(parameterValue(param.address)),
                             Qt::ElideRight, below.width()));
    }
    if (m_pFootSwitch) {
        painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 2 * m_iScale));
        painter.setBrush(QColor(0x70, 0x72, 0x78));
        // Drawn over the foot switch's geometry, 3 scaled pixels narrower on each side.
        painter.drawEllipse(QRectF(m_pFootSwitch->geometry()).adjusted(3 * m_iScale, 0, -3 * m_iScale, 0));
    }
}

void PedalWidget::keyPressEvent(QKeyEvent *event)
{
    // Every key press tells the frame, and the repaint lets it show or hide at once.
    m_focusFrame.keyPressed();
    update();
    switch (event->key()) {
    case Qt::Key_Space:
        if (m_pFootSwitch)
            m_pFootSwitch->click();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openZoom();
        break;
    case Qt::Key_Delete:
        emit removeRequested(this);
        break;
    // Unhandled keys go to QWidget and return before accept(), so they can travel to the parent.
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PedalWidget::focusInEvent(QFocusEvent *event)
{
    // The focus reason is handed to the frame before the base handler runs.
    m_focusFrame.focusIn(event->reason());
    QWidget::focusInEvent(event);
    update();
}

void PedalWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The repaint lets paintEvent() drop the focus frame.
    update();
}

void PedalWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a left double-click on a real pedal opens the zoom; anything else goes to QWidget.
    if (event->button() == Qt::LeftButton && !isEmptySlot()) {
        openZoom();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PedalWidget::openZoom()
{
    // An empty slot never opens the zoom, whether asked from a double-click or from Enter.
    if (isEmptySlot())
        return;
    // The widget's top-left corner in global coordinates.
    const QPoint global = mapToGlobal(QPoint(0, 0));
    emit displayView(this, m_pPedal->effectType, global.x(), global.y());
}
