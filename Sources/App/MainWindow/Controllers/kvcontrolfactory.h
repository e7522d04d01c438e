#ifndef KVCONTROLFACTORY_H
#define KVCONTROLFACTORY_H

#include <QString>

class QAbstractSlider;
class QBoxLayout;
class QLabel;
class QWidget;

// The knobs of the amplifier and controller views, made from the shared controls in one
// place, so that every view draws and names them alike.
class KVControlFactory
{
public:
    /// A film-strip knob (KVFilmStripKnob) of this knob type ("k-01", "k-03"), named for
    /// accessibility.
    static QAbstractSlider *knob(const QString &strKnobType, const QString &strCaption, QWidget *parent);
    /// The text of a knob's value as its accessible value and tool tip.
    static void showValue(QAbstractSlider *pKnob, const QString &strText);
    /// A captioned knob of iSize pixels over its value label (90 x 25), added to pInto as
    /// one column; the label comes back through ppValueLabel.
    static QAbstractSlider *knobColumn(QBoxLayout *pInto, const QString &strCaption, const QString &strKnobType,
                                       int iSize, QLabel **ppValueLabel, QWidget *parent);
    /// Sets a controller knob's value label and accessible value.
    static void showValueLabel(QAbstractSlider *pKnob, QLabel *pLabel, const QString &strText);

private:
    KVControlFactory() = delete;
};

#endif // KVCONTROLFACTORY_H
