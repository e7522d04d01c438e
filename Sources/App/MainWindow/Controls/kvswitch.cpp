/*
 * A checkable image button whose checked state is the value, 0 or 1. A user click, delivered by
 * KVPushButton, flips it, shows the value text and emits switchValueChanged with the path.
 * setValue() and setValueFromDevice() change the state with signals blocked.
 */
#include "kvswitch.h"

#include "kvvaluelabel.h"

#include <QSignalBlocker>

KVSwitch::KVSwitch(const QString &strOnImagePath, const QString &strOffImagePath, QWidget *parent)
    : KVPushButton(parent)
    , m_strOnImagePath(strOnImagePath)
    , m_strOffImagePath(strOffImagePath)
{
    setObjectName(QStringLiteral("KVSwitch"));
    setCheckable(true);
    // Only sets the base images; currentImage() below chooses by the checked state instead of by
    // pressed.
    setImages(strOffImagePath, strOnImagePath);
    connect(this, &QAbstractButton::clicked, this, [this] {
        showValue();
        emit switchValueChanged(value(), m_strPath);
    });
}

void KVSwitch::setValue(int iValue)
{
    // Blocks toggled() and every other signal of the switch, so a change made in code sends
    // nothing.
    const QSignalBlocker blocker(this);
    setChecked(iValue != 0);
    if (m_text)
        setAccessibleDescription(m_text(value()));
    update();
}

void KVSwitch::setValueFromDevice(int iValue)
{
    // Compared before setValue() changes the state: a 1 that arrives while the switch is already
    // on shows no label.
    const bool bChanged = (iValue != 0) != isChecked();
    setValue(iValue);
    if (bChanged)
        showValue();
}

void KVSwitch::setValueLabel(KVValueLabel *pLabel, TextFunction text)
{
    m_pValueLabel = pLabel;
    m_text = std::move(text);
    if (m_text)
        setAccessibleDescription(m_text(value()));
}

void KVSwitch::showValue()
{
    if (!m_text)
        return;
    const QString strText = m_text(value());
    setAccessibleDescription(strText);
    if (m_pValueLabel)
        m_pValueLabel->showText(strText, geometry());
}

QString KVSwitch::currentImage() const
{
    return isChecked() ? m_strOnImagePath : m_strOffImagePath;
}
