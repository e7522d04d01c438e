#ifndef KVAPPSTYLE_H
#define KVAPPSTYLE_H

#include <QObject>
#include <QString>

class QApplication;
class QWidget;

// The editor's look: the application style sheet (":/skin/KV740App.qss") for the dark
// areas, and the dialog sheet (":/skin/KV740Dialog.qss") that every dialog and message
// box gets as its own before it is first shown. A widget's own sheet outranks the
// application sheet whatever its selectors, so a rule that paints the labels of an area
// light can never reach a box that area opens: dialogs are readable by construction.
// Each dialog is also kept inside its screen's available area when it is shown.
class KVAppStyle : public QObject
{
    Q_OBJECT
public:
    /// Sets the application sheet and starts styling dialogs; false when a sheet is missing.
    static bool install(QApplication *pApp);
    static QString dialogStyleSheet();
    /// Gives one dialog window the dialog sheet ahead of its own rules (idempotent).
    static void styleDialog(QWidget *pDialog);
    /// Moves a window that reaches past its screen's available area back inside it.
    static void keepOnScreen(QWidget *pWindow);

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    using QObject::QObject;
};

#endif // KVAPPSTYLE_H
