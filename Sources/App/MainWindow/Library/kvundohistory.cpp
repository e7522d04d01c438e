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
    // The unit kept something the screen shows otherwise: the steps no longer describe it.
    // After an undo or redo the screen is the side that moved, so it is read again.
    if (m_pStack->count() == 0)
        return;
    const bool bReread = m_bApplied;
    clear();
    if (bReread)
        m_pSession->requestLastPreset();
}

void KVUndoHistory::clear()
{
    m_bApplied = false;
    m_pStack->clear();
}
