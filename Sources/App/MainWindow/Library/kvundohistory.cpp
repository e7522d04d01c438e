#include "kvundohistory.h"

#include "kvcommunicationmanager.h"
#include "kvundocommand.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QUndoStack>

KVUndoHistory::KVUndoHistory(KVCommunicationManager *pSession, QObject *parent)
    : QObject(parent), m_pSession(pSession), m_pStack(new QUndoStack(this))
{
    m_pUndoAction = new QAction(QStringLiteral("Undo"), this);
    m_pUndoAction->setObjectName(QStringLiteral("KVUndoAction"));
    m_pUndoAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    m_pUndoAction->setShortcutContext(Qt::WindowShortcut);
    m_pRedoAction = new QAction(QStringLiteral("Redo"), this);
    m_pRedoAction->setObjectName(QStringLiteral("KVRedoAction"));
    m_pRedoAction->setShortcuts({QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z), QKeySequence(Qt::CTRL + Qt::Key_Y)});
    m_pRedoAction->setShortcutContext(Qt::WindowShortcut);
    m_pUndoAction->setEnabled(false);
    m_pRedoAction->setEnabled(false);
    connect(m_pUndoAction, &QAction::triggered, m_pStack, &QUndoStack::undo);
    connect(m_pRedoAction, &QAction::triggered, m_pStack, &QUndoStack::redo);
    connect(m_pStack, &QUndoStack::canUndoChanged, m_pUndoAction, &QAction::setEnabled);
    connect(m_pStack, &QUndoStack::canRedoChanged, m_pRedoAction, &QAction::setEnabled);

    // Direct: the step is pushed while the edit that made it is still on the stack of
    // calls, before any later edit. The reset comes from the serial thread: queued.
    connect(m_pSession, &KVCommunicationManager::editRecorded, this, &KVUndoHistory::onEditRecorded);
    connect(m_pSession, &KVCommunicationManager::editHistoryReset, this, &KVUndoHistory::clear);
    connect(m_pSession, &KVCommunicationManager::requestRefused, this, &KVUndoHistory::onRequestRefused);
    connect(m_pSession, &KVCommunicationManager::editStepsRefused, this, &KVUndoHistory::onStepsRefused);
    QCoreApplication::instance()->installEventFilter(this);
}

KVUndoHistory::~KVUndoHistory()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // The stack empties itself as it goes; whoever shows it may be going too.
    m_pStack->blockSignals(true);
}

QString KVUndoHistory::undoToolTip() const
{
    return m_pStack->canUndo() ? QStringLiteral("Undo ") + m_pStack->undoText() : QString();
}

QString KVUndoHistory::redoToolTip() const
{
    return m_pStack->canRedo() ? QStringLiteral("Redo ") + m_pStack->redoText() : QString();
}

void KVUndoHistory::forgetLater()
{
    QTimer::singleShot(0, this, &KVUndoHistory::clear);
}

bool KVUndoHistory::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // A press begins a gesture; the moves and wheel notches that follow belong to it.
    const QEvent::Type eType = pEvent->type();
    if (eType == QEvent::MouseButtonPress
        || (eType == QEvent::KeyPress && !static_cast<QKeyEvent *>(pEvent)->isAutoRepeat()))
        startGesture();
    return QObject::eventFilter(pWatched, pEvent);
}

void KVUndoHistory::onEditRecorded(KVEditStepPtr pStep)
{
    if (!pStep)
        return;
    m_bApplied = false;
    m_pStack->push(new KVUndoCommand(m_pSession, this, *pStep, m_iGesture));
}

void KVUndoHistory::onRequestRefused()
{
    // A refused edit of the user's is told by the session with the steps it undid
    // (onStepsRefused). After an undo or redo the screen is the side that moved: the
    // steps no longer describe it, and it is read again.
    if (m_pStack->count() == 0 || !m_bApplied)
        return;
    clear();
    m_pSession->requestLastPreset();
}

void KVUndoHistory::onStepsRefused(int iFirstStep)
{
    if (m_bApplied) {
        clear();
        return;
    }
    // The steps before the refused one still describe the unit: they stay, in order.
    QList<QPair<KVEditStep, int>> kept;
    for (int i = 0; i < m_pStack->index(); ++i) {
        const auto *pCommand = static_cast<const KVUndoCommand *>(m_pStack->command(i));
        if (pCommand->step().iSerial >= 0 && pCommand->step().iSerial < iFirstStep)
            kept.append({pCommand->step(), pCommand->gesture()});
    }
    m_pStack->clear();
    for (const auto &step : kept)
        m_pStack->push(new KVUndoCommand(m_pSession, this, step.first, step.second));
}

void KVUndoHistory::clear()
{
    m_bApplied = false;
    m_pStack->clear();
}
