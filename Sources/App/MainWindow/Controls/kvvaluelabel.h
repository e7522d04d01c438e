#ifndef KVVALUELABEL_H
#define KVVALUELABEL_H

#include <QLabel>
#include <QTimer>

// The small label that shows a control's value while it changes: raised over the pedal
// (or amplifier) next to the control, and hidden 2000 ms after the last change; every
// change restarts that time. Object name "KVValueLabel".
//
// A label made with setFixedPlace() is a display printed on the artwork instead (the
// amount of the pitch pedals): it stays at its place, always shown.
class KVValueLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kHideDelayMs = 2000;

    explicit KVValueLabel(QWidget *parent);

    /// Shows strText next to anchor (a rectangle in the parent's coordinates: the label
    /// is centred under it, or over it when there is no room below), kept inside the parent.
    void showText(const QString &strText, const QRect &anchor);

    /// Turns the label into a fixed display at rect (parent coordinates).
    void setFixedPlace(const QRect &rect);
    bool isFixed() const { return m_bFixed; }

private:
    QTimer m_hideTimer;
    bool m_bFixed = false;
};

#endif // KVVALUELABEL_H
