#ifndef AMPCABINETLAYOUT_H
#define AMPCABINETLAYOUT_H

#include <QWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class AmpCabinetLayout : public QWidget
{
    Q_OBJECT
public:
    static AmpCabinetLayout *instance()
    {
        static AmpCabinetLayout *s_pInstance = new AmpCabinetLayout;
        return s_pInstance;
    }

signals:
    void ampKnobValueChanged(int iValue, QString strPath);
    void ampOnBypassClicked(int iValue, QString strPath);
    void cabinetValueChanged(int iValue, QString strPath);

public slots:
    void onFootSwitchClicked(int iType, int iValue) {}
    void clearUI() {}

private:
    AmpCabinetLayout() = default;
};

#endif // AMPCABINETLAYOUT_H
