/*
 * A single shared filter remembers a double click so that the release ending it is swallowed; any
 * other release re-enables a disabled main window.
 */
#include "kvglobaleventfilter.h"

#include "kvmainwindow.h"

#include <QEvent>

KVGlobalEventFilter *KVGlobalEventFilter::instance()
{
    static KVGlobalEventFilter *s_pInstance = new KVGlobalEventFilter;
    return s_pInstance;
}

bool KVGlobalEventFilter::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pEvent->type() == QEvent::MouseButtonDblClick) {
        m_bDoubleClickSeen = true;
    } else if (pEvent->type() == QEvent::MouseButtonRelease) {
        if (m_bDoubleClickSeen) {
            m_bDoubleClickSeen = false;
            // Returning true drops this release, and clearing the flag lets the next release
            // through.
            return true;
        }
        KVMainWindow *pWindow = KVMainWindow::mainWindow();
        if (pWindow && !pWindow->isEnabled())
            pWindow->setEnabled(true);
    }
    return QObject::eventFilter(pWatched, pEvent);
}
