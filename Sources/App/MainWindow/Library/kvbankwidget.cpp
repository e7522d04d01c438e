/*
 * Builds one bank row: a number label beside a column with a KVPresetWidget for each preset passed
 * in. A click on a preset highlights it and emits the index, type and name. In user banks a double
 * click or the context menu's Rename emits editPresetName. Name edits are relayed as they are.
 * setFilter() hides rows by name, and key presses on the list are swallowed.
 */
#include "kvbankwidget.h"

#include "kvpresetname.h"
#include "kvpresetwidget.h"
#include "kvtrace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

KVBankWidget::KVBankWidget(int iBank, const QList<stPresetData> &presets, bool bIsUserPreset, QWidget *parent)
    : QWidget(parent), m_iBank(iBank), m_bIsUserPreset(bIsUserPreset)
{
    setObjectName(QStringLiteral("KVBankWidget"));
    auto *pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);

    // The bank number, at least 40 px wide, so banks of different digit counts line up.
    m_pLabel = new QLabel(QString::number(iBank), this);
    m_pLabel->setObjectName(QStringLiteral("KVBankWidgetLabel"));
    m_pLabel->setMinimumWidth(40);
    m_pLabel->setAlignment(Qt::AlignCenter);
    m_pLabel->setAccessibleName(QStringLiteral("Bank %1").arg(iBank));
    pLayout->addWidget(m_pLabel);

    m_pList = new QWidget(this);
    m_pList->setObjectName(QStringLiteral("KVListWidgetOfPresets"));
    m_pList->setAccessibleName(QStringLiteral("Presets of bank %1").arg(iBank));
    // Lets eventFilter() below swallow key presses aimed at the list.
    m_pList->installEventFilter(this);
    auto *pRows = new QVBoxLayout(m_pList);
    pRows->setContentsMargins(0, 1, 0, 1);
    pRows->setSpacing(1);
    for (const stPresetData &preset : presets) {
        auto *pPreset = new KVPresetWidget(preset.index, preset.name, bIsUserPreset, m_pList);
        pRows->addWidget(pPreset);
        m_presets.append(pPreset);
        // The preset widget is a child of m_pList, so the captured pointer lives as long as this
        // bank.
        connect(pPreset, &KVPresetWidget::clicked, this, [this, pPreset] { onPresetClicked(pPreset); });
        connect(pPreset, &KVPresetWidget::doubleClicked, this, [this, pPreset] {
            if (m_bIsUserPreset)
                emit editPresetName(pPreset->presetIndex());
        });
        connect(pPreset, &KVPresetWidget::presetNameEdited, this, &KVBankWidget::presetNameEdited);
        if (bIsUserPreset) {
            pPreset->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(pPreset, &QWidget::customContextMenuRequested, this, [this, pPreset](const QPoint &pos) {
                // A stack menu whose exec() blocks until it closes, so the action's lambda never
                // outlives the menu.
                QMenu menu(pPreset);
                menu.setObjectName(QStringLiteral("KVPresetMenu"));
                // Rename emits the same request as a double click, so both go through one rename
                // path.
                menu.addAction(QStringLiteral("Rename"), this, [this, pPreset] { emit editPresetName(pPreset->presetIndex()); });
                menu.exec(pPreset->mapToGlobal(pos));
            });
        }
    }
    // Stretch factor 1 gives the preset list the width left beside the label.
    pLayout->addWidget(m_pList, 1);
}

KVPresetWidget *KVBankWidget::presetWidget(int iPresetIndex) const
{
    // First match by index; nullptr when this bank does not hold it, which containsPreset() relies
    // on.
    for (KVPresetWidget *pPreset : m_presets) {
        if (pPreset->presetIndex() == iPresetIndex)
            return pPreset;
    }
    return nullptr;
}

void KVBankWidget::selectPreset(int iPresetIndex)
{
    // Each row is set on or off, so -1, or an index in another bank, clears every highlight here.
    for (KVPresetWidget *pPreset : m_presets)
        pPreset->setSelected(pPreset->presetIndex() == iPresetIndex);
}

int KVBankWidget::setFilter(const QString &strText)
{
    int iShown = 0;
    for (KVPresetWidget *pPreset : m_presets) {
        // An empty filter shows every row; the count lets the caller hide a bank with no match.
        const bool bMatch = KVPresetName::matches(pPreset->name(), strText);
        pPreset->setVisible(bMatch);
        iShown += bMatch ? 1 : 0;
    }
    // The row's height follows at once: the list asks for it before any layout pass.
    m_pList->layout()->invalidate();
    m_pList->updateGeometry();
    // The bank's own layout is invalidated too, so its size hint drops along with the list.
    layout()->invalidate();
    return iShown;
}

bool KVBankWidget::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // Keys would move a highlight without loading anything: presets change by click.
    if (pWatched == m_pList && pEvent->type() == QEvent::KeyPress) {
        KV_DEBUG("Ate key press %d", static_cast<QKeyEvent *>(pEvent)->key());
        // Returning true stops the key here, so the list and its rows never see it.
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void KVBankWidget::onPresetClicked(KVPresetWidget *pPreset)
{
    // The highlight comes first, then both signals with the same index and type.
    selectPreset(pPreset->presetIndex());
    emit updatePresetIndex(pPreset->presetIndex(), m_bIsUserPreset);
    emit moveToPresetOnDevice(pPreset->presetIndex(), m_bIsUserPreset, pPreset->name());
}
