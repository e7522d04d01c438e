#ifndef KVFOCUSFRAME_H
#define KVFOCUSFRAME_H

#include <Qt>

class QPainter;
class QRect;
class QWidget;

// The mark of the control that takes the keys: an amber frame with rounded corners in
// the colour of the board's signal line, on a dark rim. It shows while the control has focus that came
// from the keyboard (Tab, a shortcut, the editor itself) or once a key was pressed in
// it, so a click with the mouse leaves the artwork as it is.
class KVFocusFrame
{
public:
    /// Draws the frame just inside rect.
    static void paint(QPainter &painter, const QRect &rect, int iRadius = 4);

    void focusIn(Qt::FocusReason reason) { m_bFromKeyboard = reason != Qt::MouseFocusReason; }
    void keyPressed() { m_bFromKeyboard = true; }
    bool isShown(const QWidget *pWidget) const;

private:
    bool m_bFromKeyboard = false;
};

#endif // KVFOCUSFRAME_H
