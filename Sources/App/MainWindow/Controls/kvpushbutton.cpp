/*
 * Implements an image button that paints its normal or pressed image and draws the focus frame
 * only for keyboard focus. Mouse handling is its own. A left press sets the button down. A release
 * over the button starts a single-shot timer whose timeout calls click(). A double-click stops
 * that timer, emits doubleClicked and swallows the following release, so a double-click inside
 * kClickDelayMs produces no click.
 */
#include "kvpushbutton.h"

#include "kvpixmapstore.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

KVPushButton::KVPushButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("KVPushButton"));
    // Tab focus only, so a mouse click never gives the button focus.
    setFocusPolicy(Qt::TabFocus);
    m_clickTimer.setSingleShot(true);
    m_clickTimer.setInterval(kClickDelayMs);
    // Every mouse click reaches listeners through click(), only after the delay has run out.
    connect(&m_clickTimer, &QTimer::timeout, this, &QAbstractButton::click);
}

void KVPushButton::setImages(const QString &strNormalPath, const QString &strPressedPath)
{
    m_strNormalPath = strNormalPath;
    m_strPressedPath = strPressedPath;
    update();
}

QString KVPushButton::currentImage() const
{
    return isDown() ? m_strPressedPath : m_strNormalPath;
}

void KVPushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QString strImage = currentImage();
    if (!strImage.isEmpty())
        painter.drawPixmap(rect(), KVPixmapStore::pixmap(strImage, size()));
    if (m_focusFrame.isShown(this))
        KVFocusFrame::paint(painter, rect());
}

void KVPushButton::keyPressEvent(QKeyEvent *event)
{
    // Only the first key press turns the frame on and repaints; later keys go straight to the base
    // class.
    if (!m_focusFrame.isShown(this)) {
        m_focusFrame.keyPressed();
        update();
    }
    QAbstractButton::keyPressEvent(event);
}

void KVPushButton::focusInEvent(QFocusEvent *event)
{
    m_focusFrame.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void KVPushButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void KVPushButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_bSwallowRelease = false;
    // QAbstractButton's mouse handlers are not called, so the timer below is the only path from
    // the mouse to a click.
    setDown(true);
    event->accept();
}

void KVPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool bWasDown = isDown();
    setDown(false);
    if (m_bSwallowRelease) {
        m_bSwallowRelease = false;
    } else if (bWasDown && hitButton(event->pos())) {
        m_clickTimer.start();
    }
    event->accept();
}

void KVPushButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_clickTimer.stop();
    // Qt delivers one more release after the double-click; this flag makes that release a no-op.
    m_bSwallowRelease = true;
    emit doubleClicked();
    event->accept();
}

QSize KVPushButton::sizeHint() const
{
    // Falls back to the pressed image when no normal one is set, and to 24×24 when neither loads.
    const QPixmap image = KVPixmapStore::pixmap(m_strNormalPath.isEmpty() ? m_strPressedPath : m_strNormalPath);
    return image.isNull() ? QSize(24, 24) : image.size();
}
