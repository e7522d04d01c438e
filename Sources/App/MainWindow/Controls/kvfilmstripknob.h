#ifndef KVFILMSTRIPKNOB_H
#define KVFILMSTRIPKNOB_H

#include "kvvalueslider.h"

// A dial drawn from a film strip of iFrames frames, side by side (or one above the
// other when bVertical). Frame drawn: trunc((frames - 1) * (value - min) / (max - min)).
// A vertical drag changes the value by the whole range per 200 px (up raises), clamped,
// no wrap; wheel, arrow keys and Page Up/Down move it by 1. Hovering shows the
// vertical-resize cursor.
//
//   auto *pKnob = new KVFilmStripKnob(KVPedalInfo::knobStripPath(param.knobType),
//                                     KVPedalInfo::knobStripFrameCount(param.knobType), false, pPedal);
//   pKnob->setRange(0, iMaximum); pKnob->setValue(param.value); pKnob->setPath(param.path);
//   pKnob->setAccessibleName(strLabel);
//   connect(pKnob, &KVFilmStripKnob::sliderValueChanged, manager, &KVCommunicationManager::onSliderValueChanged);
class KVFilmStripKnob : public KVValueSlider
{
    Q_OBJECT
public:
    KVFilmStripKnob(const QString &strStripPath, int iFrames, bool bVertical, QWidget *parent = nullptr);

    int frameCount() const { return m_iFrames; }
    /// The frame drawn for the current value.
    int currentFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_strStripPath;
    int m_iFrames;
    bool m_bVertical;
};

#endif // KVFILMSTRIPKNOB_H
