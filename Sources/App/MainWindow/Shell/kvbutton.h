#ifndef KVBUTTON_H
#define KVBUTTON_H

#include <QPushButton>

// A push button with a hidden second use: pressed with exactly the Control key held it
// emits firmwareUpdateFromFile() instead of a click.
class KVButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

signals:
    void firmwareUpdateFromFile();

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
};

#endif // KVBUTTON_H
