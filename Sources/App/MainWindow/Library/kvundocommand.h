#ifndef KVUNDOCOMMAND_H
#define KVUNDOCOMMAND_H

#include "kveditstep.h"

#include <QPointer>
#include <QUndoCommand>

class KVCommunicationManager;
class KVUndoHistory;

// One recorded edit on the editor's QUndoStack: undo and redo hand the step back to the
// session. The edit already happened when the step is pushed, so the first redo() does
// nothing. Steps of the same value merge while one gesture (a drag) lasts.
class KVUndoCommand : public QUndoCommand
{
public:
    KVUndoCommand(KVCommunicationManager *pSession, KVUndoHistory *pHistory, const KVEditStep &step,
                  int iGesture);

    int id() const override;
    bool mergeWith(const QUndoCommand *pOther) override;
    void undo() override;
    void redo() override;

    const KVEditStep &step() const { return m_step; }
    int gesture() const { return m_iGesture; }

private:
    void apply(bool bUndo);

    KVCommunicationManager *m_pSession;
    QPointer<KVUndoHistory> m_pHistory;
    KVEditStep m_step;
    int m_iGesture;
    bool m_bPushed = false;
};

#endif // KVUNDOCOMMAND_H
