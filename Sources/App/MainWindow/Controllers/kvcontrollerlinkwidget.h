#ifndef KVCONTROLLERLINKWIDGET_H
#define KVCONTROLLERLINKWIDGET_H

#include "kvdevicedata.h"

#include <QList>
#include <QWidget>

class QAbstractSlider;
class QComboBox;
class QHBoxLayout;
class QLabel;

// What the expression and LFO pages share: a controller linked to one parameter of one
// effect in the chain, chosen from two lists, and swept between a minimum and a maximum
// that run over that parameter's range and show its value text.
class KVControllerLinkWidget : public QWidget
{
    Q_OBJECT
public:
    QComboBox *effectCombo() const { return m_pEffectCombo; }
    QComboBox *paramCombo() const { return m_pParamCombo; }
    QAbstractSlider *minKnob() const { return m_pMinKnob; }
    QAbstractSlider *maxKnob() const { return m_pMaxKnob; }
    QLabel *minLabel() const { return m_pMinLabel; }
    QLabel *maxLabel() const { return m_pMaxLabel; }
    QString link() const { return m_strLink; }

    /// "Wah", "Compressor", ... for an effect type; "" for one that cannot be linked.
    static QString effectName(int iEffectType);
    /// The link value that names a parameter: "../../" + its path without "preset/".
    static QString linkOfPath(const QString &strPath);

public slots:
    void onUpdateEffectAndParamCombo();
    void onEffectComboCurrentIndexChanged(int iIndex);
    void onParamComboCurrentIndexChanged(int iIndex);
    void onMinValueChanged(int iValue);
    void onMaxValueChanged(int iValue);
    void onUpdateMinMaxValues();
    void clearUI();

protected:
    /// strController "treadle" or "lfo1".
    KVControllerLinkWidget(const QString &strController, QWidget *parent);

    /// The row the subclass adds its own knobs to, after minimum and maximum.
    QHBoxLayout *knobRow() const { return m_pKnobRow; }

    virtual void writeLink(const QString &strLink) = 0;
    virtual void writeMin(int iValue) = 0;
    virtual void writeMax(int iValue) = 0;

    // Values from the unit or the session: shown, never sent.
    void showChain(const QList<stAmpPedalData> &chain);
    void showLink(const QString &strLink);
    void showMin(int iValue);
    void showMax(int iValue);
    void showController(const QList<stAmpPedalData> &chain, const QString &strLink, int iMin, int iMax);

private:
    void fillEffectCombo();
    void fillParamCombo(int iEffectType);
    const stAmpPedalData *componentOfType(int iEffectType) const;
    /// Range and enabled state for the link; bReset also sets both knobs to 0 (unsent).
    void setKnobsLinked(bool bLinked, bool bReset);
    void showKnobValue(QAbstractSlider *pKnob, QLabel *pLabel);

    QString m_strController;
    QList<stAmpPedalData> m_chain;
    QList<stParamData> m_params;   ///< the parameter list's entries after "No Param"
    QString m_strLink;
    int m_iLinkedType = -1;
    QString m_strLinkedParam;
    QString m_strLinkedModel;

    QComboBox *m_pEffectCombo = nullptr;
    QComboBox *m_pParamCombo = nullptr;
    QAbstractSlider *m_pMinKnob = nullptr;
    QAbstractSlider *m_pMaxKnob = nullptr;
    QLabel *m_pMinLabel = nullptr;
    QLabel *m_pMaxLabel = nullptr;
    QHBoxLayout *m_pKnobRow = nullptr;
};

#endif // KVCONTROLLERLINKWIDGET_H
