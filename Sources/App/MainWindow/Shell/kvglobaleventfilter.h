#ifndef KVGLOBALEVENTFILTER_H
#define KVGLOBALEVENTFILTER_H

#include <QObject>

// Installed on the main window: swallows the release that ends a double click, and
// enables a main window left disabled by a dialog at the next click.
class KVGlobalEventFilter : public QObject
{
    Q_OBJECT
public:
    static KVGlobalEventFilter *instance();

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    KVGlobalEventFilter() = default;
    bool m_bDoubleClickSeen = false;
};

#endif // KVGLOBALEVENTFILTER_H
