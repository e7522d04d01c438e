#ifndef KVSWITCH_H
#define KVSWITCH_H

#include "kvpushbutton.h"

#include <functional>

class KVValueLabel;

// A two-state switch of a pedal or amplifier (push button, slide switch, toggle): value
// 0 draws the off image, 1 the on image. A click (delayed as KVPushButton's) flips the
// value and emits switchValueChanged(value, path); setValueFromDevice() shows a value
// without emitting. The accessible state is "checked" for 1 and the accessible
// description the value text.
class KVSwitch : public KVPushButton
{
    Q_OBJECT
public:
    using TextFunction = std::function<QString(int)>;

    KVSwitch(const QString &strOnImagePath, const QString &strOffImagePath, QWidget *parent = nullptr);

    void setPath(const QString &strPath) { m_strPath = strPath; }
    QString path() const { return m_strPath; }

    int value() const { return isChecked() ? 1 : 0; }
    /// Sets the value as if the user had; emits nothing (use click() for that).
    void setValue(int iValue);
    /// A value from the unit: shown (with the value label), nothing emitted.
    void setValueFromDevice(int iValue);
    /// As KVValueSlider::setValueLabel: shown on every change after it is attached.
    void setValueLabel(KVValueLabel *pLabel, TextFunction text);

signals:
    void switchValueChanged(int iValue, QString strPath);

protected:
    QString currentImage() const override;

private:
    void showValue();

    QString m_strOnImagePath;
    QString m_strOffImagePath;
    QString m_strPath;
    KVValueLabel *m_pValueLabel = nullptr;
    TextFunction m_text;
};

#endif // KVSWITCH_H
