#ifndef FOOTSWITCHLAYOUT_H
#define FOOTSWITCHLAYOUT_H

#include <QWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class FootSwitchLayout : public QWidget
{
    Q_OBJECT
public:
    static FootSwitchLayout *instance()
    {
        static FootSwitchLayout *s_pInstance = new FootSwitchLayout;
        return s_pInstance;
    }

signals:
    void footSwitchClicked(int iType, int iValue);

public slots:
    void onFootSwitchAssignmentChangedFromDevice(int iSlot, int iSwitchBit) {}

private:
    FootSwitchLayout() = default;
};

#endif // FOOTSWITCHLAYOUT_H
