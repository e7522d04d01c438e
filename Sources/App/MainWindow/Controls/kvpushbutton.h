#ifndef KVPUSHBUTTON_H
#define KVPUSHBUTTON_H

#include "kvfocusframe.h"

#include <QAbstractButton>
#include <QTimer>

// A button drawn from images whose click arrives 200 ms after the mouse button is
// released. A double click within those 200 ms cancels the pending click and is passed
// on as doubleClicked() (on a pedal it opens the zoomed view), so a double click never
// toggles anything. Keyboard and accessibility presses click at once.
//
// Images: setImages(normal, pressed) draws normal while up and pressed while held down;
// an empty normal image draws nothing while up (foot switches of "pressed-only" type).
// Tab reaches it, Space clicks it, and the keyboard focus mark shows where the keys go.
class KVPushButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kClickDelayMs = 200;

    explicit KVPushButton(QWidget *parent = nullptr);

    void setImages(const QString &strNormalPath, const QString &strPressedPath);
    /// True between a mouse release and its delayed click.
    bool isClickPending() const { return m_clickTimer.isActive(); }

signals:
    void doubleClicked();

protected:
    /// The image for the current state; KVSwitch draws its value instead.
    virtual QString currentImage() const;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QSize sizeHint() const override;

private:
    QString m_strNormalPath;
    QString m_strPressedPath;
    QTimer m_clickTimer;
    bool m_bSwallowRelease = false; ///< the release that ends a double click
    KVFocusFrame m_focusFrame;
};

#endif // KVPUSHBUTTON_H
