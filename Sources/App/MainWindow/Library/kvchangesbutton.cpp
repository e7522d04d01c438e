/*
 * Keeps a baseline of the preset as last stored on the unit, and lists in a popup menu where the
 * current preset differs from it; picking a line selects that effect's pedal on the board. The
 * baseline comes from a clean preset arriving in refreshUI, from a successful store, or from
 * rebase(). When there is none, the database cache is asked. The button is enabled only while the
 * session reports the preset dirty.
 */
#include "kvchangesbutton.h"

#include "kvcommunicationmanager.h"
#include "kvdatabasemanager.h"
#include "kvpresetcomparison.h"
#include "pedallayout.h"

#include <QMenu>

KVChangesButton::KVChangesButton(KVCommunicationManager *pSession, QWidget *parent)
    : QPushButton(QStringLiteral("Changes"), parent), m_pSession(pSession)
{
    setObjectName(QStringLiteral("KVChangesButton"));
    setToolTip(QStringLiteral("List what differs from the stored version of this preset"));
    setAccessibleName(QStringLiteral("Changes"));
    setAccessibleDescription(toolTip());
    setFocusPolicy(Qt::TabFocus);
    // Starts disabled: there is nothing to compare until the preset becomes dirty.
    setEnabled(false);
    m_pMenu = new QMenu(this);
    m_pMenu->setObjectName(QStringLiteral("KVChangesMenu"));
    m_pMenu->setAccessibleName(QStringLiteral("Changes since stored"));

    connect(this, &QPushButton::clicked, this, &KVChangesButton::showChanges);
    // qOverload picks the refreshUI overload that carries the device data and the preset level.
    connect(m_pSession, qOverload<KVDeviceDataPtr, int>(&KVCommunicationManager::refreshUI), this,
            &KVChangesButton::onRefreshUI);
    connect(m_pSession, &KVCommunicationManager::presetDirty, this,
            [this](bool bDirty, QString) { onPresetDirty(bDirty); });
    connect(m_pSession, &KVCommunicationManager::storeFinished, this,
            [this](bool bSuccess, QString) { onStoreFinished(bSuccess); });
}

void KVChangesButton::onRefreshUI(KVDeviceDataPtr pDeviceData, int iPresetLevel)
{
    Q_UNUSED(iPresetLevel)
    if (!pDeviceData)
        return;
    // A slot is told apart by the preset type and the preset number.
    const int iType = pDeviceData->isUserPreset ? PresetTypeUser : PresetTypeFactory;
    const int iIndex = pDeviceData->presetNumber.toInt();
    // A preset that arrives modified (an import, a paste) was not stored like this: the
    // slot still holds the version known before, if it is the same slot.
    if (m_pSession->isPresetDirty()) {
        if (iType != m_iStoredType || iIndex != m_iStoredIndex)
            m_storedPreset = Json::Value();
    } else {
        // A preset that arrives clean is what the slot stores, so it becomes the baseline.
        m_storedPreset = KVCommunicationManager::buildPresetObject(*pDeviceData);
    }
    // Recorded even when dirty, so a later dirty arrival in the same slot keeps its baseline.
    m_iStoredType = iType;
    m_iStoredIndex = iIndex;
    // Edits undone back to the stored values leave nothing to store.
    if (m_pSession->isPresetDirty() && !m_storedPreset.isNull() && differences().isEmpty()) {
        // Returns without updating the button here.
        m_pSession->markPresetClean();
        return;
    }
    onPresetDirty(m_pSession->isPresetDirty());
}

void KVChangesButton::onPresetDirty(bool bDirty)
{
    setEnabled(bDirty);
    // A clean preset has nothing to list, so an open menu closes.
    if (!bDirty)
        m_pMenu->hide();
}

void KVChangesButton::onStoreFinished(bool bSuccess)
{
    // A failed store leaves the previous baseline in place.
    if (!bSuccess)
        return;
    // The preset just stored becomes the baseline, with the slot the session now reports.
    m_storedPreset = m_pSession->buildPresetObject();
    m_iStoredType = m_pSession->isUserPreset() ? PresetTypeUser : PresetTypeFactory;
    m_iStoredIndex = m_pSession->presetNumber().toInt();
}

void KVChangesButton::rebase()
{
    // Only the contents change; the recorded type and index stay.
    m_storedPreset = m_pSession->buildPresetObject();
    m_pMenu->hide();
}

void KVChangesButton::clear()
{
    m_storedPreset = Json::Value();
    m_iStoredType = 0;
    // Index -1 matches no real slot, so the next dirty arrival drops any baseline.
    m_iStoredIndex = -1;
    m_pMenu->hide();
    setEnabled(false);
}

Json::Value KVChangesButton::cachedPreset() const
{
    Json::Value preset;
    // Looks in the cache for the session's current slot; any result other than Cached gives a null
    // value.
    if (KVDatabaseManager::instance()->cachedPreset(m_pSession->isUserPreset() ? int(PresetTypeUser)
                                                                               : int(PresetTypeFactory),
                                                    m_pSession->presetNumber().toInt(), preset)
        != KVDatabaseManager::Cached)
        return Json::Value();
    return preset;
}

Json::Value KVChangesButton::storedPreset() const
{
    // A null baseline falls back to the cache, and it may be null there too.
    return m_storedPreset.isNull() ? cachedPreset() : m_storedPreset;
}

QList<stPresetDifference> KVChangesButton::differences() const
{
    const Json::Value stored = storedPreset();
    if (stored.isNull())
        return {};
    // Stored values are compared with a preset object built from the session's current state.
    return KVPresetComparison().compare(stored, m_pSession->buildPresetObject());
}

void KVChangesButton::fillMenu()
{
    m_pMenu->clear();
    if (storedPreset().isNull()) {
        // Disabled, so the menu only shows the message.
        m_pMenu->addAction(QStringLiteral("The stored version of this preset is not known"))->setEnabled(false);
        return;
    }
    const QList<stPresetDifference> lines = differences();
    if (lines.isEmpty()) {
        m_pMenu->addAction(QStringLiteral("Nothing differs from the stored version"))->setEnabled(false);
        return;
    }
    for (const stPresetDifference &difference : lines) {
        QString strLine = difference.text();
        // The ASCII arrow of the difference text becomes the Unicode arrow for display.
        strLine.replace(QStringLiteral(" -> "), QStringLiteral(" \u2192 "));
        QAction *pAction = m_pMenu->addAction(strLine);
        // Each line captures its own effect type, which choose() turns into a pedal selection.
        const int iEffectType = difference.effectType;
        connect(pAction, &QAction::triggered, this, [this, iEffectType] { choose(iEffectType); });
    }
}

void KVChangesButton::showChanges()
{
    fillMenu();
    // Opens under the button's bottom-left corner; popup() returns at once.
    m_pMenu->popup(mapToGlobal(QPoint(0, height())));
}

void KVChangesButton::choose(int iEffectType)
{
    // The list goes first: an open popup keeps the focus from the board.
    m_pMenu->hide();
    // A negative effect type has no pedal to select.
    if (iEffectType < 0)
        return;
    // A board set on this button takes precedence over the PedalLayout instance.
    PedalLayout *pBoard = m_pBoard ? m_pBoard : PedalLayout::instance();
    pBoard->selectPedal(iEffectType);
}
