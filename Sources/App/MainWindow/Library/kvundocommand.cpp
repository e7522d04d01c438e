#include "kvundocommand.h"

#include "kvcommunicationmanager.h"
#include "kvundohistory.h"

namespace {
constexpr int kValueStepId = 0x4b56; // every value step; mergeWith() tells them apart
}

KVUndoCommand::KVUndoCommand(KVCommunicationManager *pSession, KVUndoHistory *pHistory, const KVEditStep &step,
                             int iGesture)
    : m_pSession(pSession), m_pHistory(pHistory), m_step(step), m_iGesture(iGesture)
{
    setText(step.strText);
}

int KVUndoCommand::id() const
{
    const bool bValue = m_step.kind == KVEditStep::Parameter || m_step.kind == KVEditStep::PresetLevel
                     || m_step.kind == KVEditStep::ControllerValue;
    return bValue ? kValueStepId : -1;
}

bool KVUndoCommand::mergeWith(const QUndoCommand *pOther)
{
    const auto *pNext = static_cast<const KVUndoCommand *>(pOther);
    return pNext->m_iGesture == m_iGesture && m_step.mergeWith(pNext->m_step);
}

void KVUndoCommand::undo()
{
    apply(true);
}

void KVUndoCommand::redo()
{
    // QUndoStack::push() calls redo(); the session has done the edit already.
    if (!m_bPushed) {
        m_bPushed = true;
        return;
    }
    apply(false);
}

void KVUndoCommand::apply(bool bUndo)
{
    // A step the session cannot apply (the unit went away) would leave the history
    // pointing at a preset the unit does not hold: it is forgotten instead.
    const bool bApplied = m_pSession->applyEditStep(m_step, bUndo);
    if (!m_pHistory)
        return;
    if (bApplied)
        m_pHistory->noteApplied();
    else
        m_pHistory->forgetLater();
}
