#ifndef CABINETWIDGET_H
#define CABINETWIDGET_H

#include "stcabinetinfo.h"

#include <QFrame>

class QLabel;

// The cabinet of the loaded preset, drawn 200 x 200 (the drawing carries its name); a
// click opens the cabinet picker.
class cabinetWidget : public QFrame
{
    Q_OBJECT
public:
    explicit cabinetWidget(QWidget *parent = nullptr);

    /// The view's own record: address, display name, thumb and id of the cabinet shown.
    stCabinetInfo &cabinetInfo() { return m_cabinet; }
    const stCabinetInfo &cabinetInfo() const { return m_cabinet; }
    int effectType() const { return m_iEffectType; }

    /// Redraws from the record; an empty record shows the placeholder cabinet.
    void redraw();
    void setCabinet(const stCabinetInfo &cabinet);
    void clear();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;

private:
    stCabinetInfo m_cabinet;
    int m_iEffectType = -1;
    bool m_bPressed = false;
    QLabel *m_pImage = nullptr;
};

#endif // CABINETWIDGET_H
