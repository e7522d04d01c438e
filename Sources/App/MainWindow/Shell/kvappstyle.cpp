#include "kvappstyle.h"

#include "kvscreenplacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QScreen>

namespace {

QString readSheet(const QString &strPath, bool *pOk)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *pOk = false;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString &cachedDialogSheet()
{
    static QString s_strSheet;
    return s_strSheet;
}

} // namespace

bool KVAppStyle::install(QApplication *pApp)
{
    bool bOk = true;
    const QString strApp = readSheet(QStringLiteral(":/skin/KV740App.qss"), &bOk);
    cachedDialogSheet() = readSheet(QStringLiteral(":/skin/KV740Dialog.qss"), &bOk);
    pApp->setStyleSheet(strApp);
    static KVAppStyle *s_pFilter = nullptr;
    if (!s_pFilter) {
        s_pFilter = new KVAppStyle(pApp);
        pApp->installEventFilter(s_pFilter);
    }
    return bOk;
}

QString KVAppStyle::dialogStyleSheet()
{
    return cachedDialogSheet();
}

void KVAppStyle::styleDialog(QWidget *pDialog)
{
    const QString &strSheet = cachedDialogSheet();
    if (strSheet.isEmpty())
        return;
    const QString strOwn = pDialog->styleSheet();
    // The dialog's own rules come after ours, so they still decide what they name.
    if (!strOwn.startsWith(strSheet))
        pDialog->setStyleSheet(strSheet + QLatin1Char('\n') + strOwn);
}

void KVAppStyle::keepOnScreen(QWidget *pWindow)
{
    const QScreen *pScreen = pWindow->screen();
    if (!pScreen)
        return;
    const QRect available = pScreen->availableGeometry();
    QRect frame = pWindow->frameGeometry();
    if (available.contains(frame))
        return;
    // A dialog centred over a window that reaches past the screen's edge, or one taller
    // than a small screen: shrunk as far as its layout allows and moved inside.
    const QSize decoration = frame.size() - pWindow->size();
    pWindow->resize(pWindow->size().boundedTo(available.size() - decoration));
    pWindow->move(KVScreenPlacement::inside(pWindow->frameGeometry(), available).topLeft());
}

bool KVAppStyle::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // On Show, before the dialog's own show handling sizes it. Not on Polish: that comes
    // from inside a size hint, and a message box rebuilds its layout on a style change,
    // deleting the layout whose size is being asked.
    if (pEvent->type() == QEvent::Show) {
        auto *pDialog = qobject_cast<QDialog *>(pWatched);
        if (pDialog && pDialog->isWindow()) {
            styleDialog(pDialog);
            keepOnScreen(pDialog);
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}
