#ifndef KVPEDALBINWIDGET_H
#define KVPEDALBINWIDGET_H

#include <QLabel>

class QMimeData;

// The board's removal target, shown only while a chain pedal is being dragged: a drop
// here, and nowhere else, removes the pedal. It takes pedal drags and nothing else.
class KVPedalBinWidget : public QLabel
{
    Q_OBJECT
public:
    explicit KVPedalBinWidget(QWidget *parent = nullptr);

signals:
    void pedalDropped();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static bool isPedalDrag(const QMimeData *pMime);
    void setHot(bool bHot);
};

#endif // KVPEDALBINWIDGET_H
