/*
 * Builds the film-strip knobs used by the controller pages and keeps each knob's visible value
 * text and accessibility data in step. knobColumn stacks a caption, a knob from knob() and a value
 * label into one vertical column appended to the caller's layout. showValueLabel writes the label
 * and then passes the same text to showValue, which sets the knob's description and tool tip and
 * posts a value-change event.
 */
#include "kvcontrolfactory.h"

#include "kvfilmstripknob.h"
#include "kvpedalinfo.h"

#include <QAccessible>
#include <QLabel>
#include <QVBoxLayout>

QAbstractSlider *KVControlFactory::knob(const QString &strKnobType, const QString &strCaption, QWidget *parent)
{
    auto *pKnob = new KVFilmStripKnob(KVPedalInfo::knobStripPath(strKnobType), KVPedalInfo::knobStripFrameCount(strKnobType),
                                      KVPedalInfo::knobStripIsVertical(strKnobType), parent);
    pKnob->setAccessibleName(strCaption);
    return pKnob;
}

void KVControlFactory::showValue(QAbstractSlider *pKnob, const QString &strText)
{
    pKnob->setAccessibleDescription(strText);
    pKnob->setToolTip(strText);
    // The event carries only the slider's integer position, while the readable text travels in the
    // description set just above, so assistive tools are told to re-read both.
    QAccessibleValueChangeEvent event(pKnob, pKnob->value());
    QAccessible::updateAccessibility(&event);
}

QAbstractSlider *KVControlFactory::knobColumn(QBoxLayout *pInto, const QString &strCaption, const QString &strKnobType,
                                              int iSize, QLabel **ppValueLabel, QWidget *parent)
{
    auto *pColumn = new QVBoxLayout;
    pColumn->setSpacing(2);
    pColumn->setContentsMargins(0, 0, 0, 0);
    auto *pCaption = new QLabel(strCaption, parent);
    pCaption->setObjectName(QStringLiteral("KVKnobCaption"));
    pCaption->setAlignment(Qt::AlignCenter);
    pColumn->addWidget(pCaption, 0, Qt::AlignHCenter);
    QAbstractSlider *pKnob = knob(strKnobType, strCaption, parent);
    pKnob->setFixedSize(iSize, iSize);
    pColumn->addWidget(pKnob, 0, Qt::AlignHCenter);
    auto *pValue = new QLabel(parent);
    pValue->setObjectName(QStringLiteral("KVKnobValueLabel"));
    pValue->setFixedSize(90, 25);
    pValue->setAlignment(Qt::AlignCenter);
    pColumn->addWidget(pValue, 0, Qt::AlignHCenter);
    pColumn->addStretch(1);
    pInto->addLayout(pColumn);
    // ppValueLabel may be null when the caller has no use for the label; the label is still
    // created and parented to parent either way.
    if (ppValueLabel)
        *ppValueLabel = pValue;
    return pKnob;
}

void KVControlFactory::showValueLabel(QAbstractSlider *pKnob, QLabel *pLabel, const QString &strText)
{
    pLabel->setText(strText);
    showValue(pKnob, strText);
}
