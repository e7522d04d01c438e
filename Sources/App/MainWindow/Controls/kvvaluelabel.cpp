/*
 * A transient value label placed beside a control, kept inside its parent, and hidden by a
 * single-shot timer that each showText() restarts. setFixedPlace() turns it into a permanent
 * display: the timer stops, later texts only replace the text, and the position stays.
 */
#include "kvvaluelabel.h"

KVValueLabel::KVValueLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("KVValueLabel"));
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        // Guards a timeout that fires after the label became fixed.
        if (!m_bFixed)
            hide();
    });
}

void KVValueLabel::showText(const QString &strText, const QRect &anchor)
{
    setText(strText);
    if (m_bFixed) {
        show();
        return;
    }
    adjustSize();
    QRect rect(QPoint(0, 0), sizeHint());
    // Goes 2 px below the anchor and centred on it: for an anchor spanning x 100...199 and a label
    // 60 wide, the left edge is 149 - 30 = 119.
    rect.moveTop(anchor.bottom() + 2);
    rect.moveLeft(anchor.center().x() - rect.width() / 2);
    if (parentWidget()) {
        const QRect area = parentWidget()->rect();
        // Flips above the anchor when the label would run past the parent's bottom; the two clamps
        // then pull it fully inside the parent.
        if (rect.bottom() > area.bottom())
            rect.moveBottom(anchor.top() - 2);
        rect.moveLeft(qBound(area.left(), rect.left(), qMax(area.left(), area.right() - rect.width() + 1)));
        rect.moveTop(qBound(area.top(), rect.top(), qMax(area.top(), area.bottom() - rect.height() + 1)));
    }
    setGeometry(rect);
    raise();
    show();
    // Each new text restarts the full delay, so the label stays up while the value keeps changing.
    m_hideTimer.start();
}

void KVValueLabel::setFixedPlace(const QRect &rect)
{
    m_bFixed = true;
    m_hideTimer.stop();
    setObjectName(QStringLiteral("KVFixedValueLabel"));
    setGeometry(rect);
    raise();
    show();
}
