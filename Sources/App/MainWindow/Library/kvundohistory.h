#ifndef KVUNDOHISTORY_H
#define KVUNDOHISTORY_H

#include "kveditstep.h"

#include <QObject>

class KVCommunicationManager;
class QAction;
class QUndoStack;

// The editor's undo history: a QUndoStack of the session's recorded edits. It is
// emptied when the session says the steps no longer apply (another preset, a store,
// a unit detected) and by clear() when the unit goes; when the unit refuses an edit,
// only the steps from that one on go. A press of a mouse button or a
// key starts a new gesture, so a drag is one step and the next drag another.
class KVUndoHistory : public QObject
{
    Q_OBJECT
public:
    explicit KVUndoHistory(KVCommunicationManager *pSession, QObject *parent = nullptr);
    ~KVUndoHistory() override;

    QUndoStack *stack() const { return m_pStack; }
    /// Ctrl+Z and Ctrl+Shift+Z (Ctrl+Y too); add them to a widget of the window.
    QAction *undoAction() const { return m_pUndoAction; }
    QAction *redoAction() const { return m_pRedoAction; }
    /// "Undo TIME on Clear Echo", "" when there is nothing to undo.
    QString undoToolTip() const;
    QString redoToolTip() const;

    /// Ends the current gesture: the next edit is a step of its own.
    void startGesture() { ++m_iGesture; }
    /// Empties the history once the stack is no longer busy (from inside undo()).
    void forgetLater();
    /// An undo or redo went to the session (KVUndoCommand).
    void noteApplied() { m_bApplied = true; }

    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

public slots:
    void onEditRecorded(KVEditStepPtr pStep);
    void clear();

private slots:
    void onRequestRefused();
    void onStepsRefused(int iFirstStep);

private:
    KVCommunicationManager *m_pSession;
    QUndoStack *m_pStack;
    QAction *m_pUndoAction;
    QAction *m_pRedoAction;
    int m_iGesture = 0;
    bool m_bApplied = false; ///< the last thing done was an undo or redo, not an edit
};

#endif // KVUNDOHISTORY_H
