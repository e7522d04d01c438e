#ifndef PEDALLAYOUT_H
#define PEDALLAYOUT_H

#include <QWidget>

// Placeholder with the interface the main window connects to; the view itself comes
// with its own change.
class PedalLayout : public QWidget
{
    Q_OBJECT
public:
    static PedalLayout *instance()
    {
        static PedalLayout *s_pInstance = new PedalLayout;
        return s_pInstance;
    }

public slots:
    void onTabSelectionChanged(int iType) {}
    void clearUI() {}

private:
    PedalLayout() = default;
};

#endif // PEDALLAYOUT_H
