/*
 * The effect palette. It builds one checkable header and one hidden KVPedalGroupWidget per family,
 * with the headers in a row and the groups stacked below. m_families ties each family type to its
 * header and group. openFor records the pedal, hides the headers of families not allowed and opens
 * the first family still offered. Each group's choice goes out again as modelChosen with the
 * recorded pedal, and Delete does the same with deleteClicked. Both are dropped once the pedal has
 * been destroyed, because m_pPedal is a QPointer.
 */
#include "kvpedalsholderwidget.h"

#include "kvpedalgroupwidget.h"
#include "pedalwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KVPedalsHolderWidget::KVPedalsHolderWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KVPedalsHolderWidget"));
    setAttribute(Qt::WA_StyledBackground);
    // Headers in one row with Delete and Close at its end; the open group below them.
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(8, 6, 8, 6);
    pLayout->setSpacing(6);
    auto *pHeaders = new QHBoxLayout;
    pHeaders->setSpacing(4);
    pLayout->addLayout(pHeaders);

    // The list order fixes the header order, the order offeredTypes reports, and which family
    // openFor opens first.
    const QList<QPair<int, QString>> families = {
        {EffectWah, tr("Wah")},        {EffectCompressor, tr("Compressor")}, {EffectDistortion, tr("Distortion")},
        {EffectMod, tr("Chorus/Mod")}, {EffectDelay, tr("Delay")},           {EffectReverb, tr("Reverb")},
        {EffectGate, tr("Gate")},      {EffectEQ, tr("EQ")},                 {EffectOther, tr("Other")}};
    for (const auto &family : families) {
        auto *pHeader = new QPushButton(family.second, this);
        pHeader->setObjectName(QStringLiteral("KVPedalsHolderWidgetPushButton"));
        pHeader->setCheckable(true);
        auto *pGroup = new KVPedalGroupWidget(family.first, this);
        pGroup->hide();
        pHeaders->addWidget(pHeader);
        pLayout->addWidget(pGroup);
        const int iType = family.first;
        // iType is captured by value so each header opens its own family. Clicking an already open
        // header toggles it unchecked, but openGroup checks it again, so the group stays open.
        connect(pHeader, &QPushButton::clicked, this, [this, iType] { openGroup(iType); });
        connect(pGroup, &KVPedalGroupWidget::modelChosen, this, [this](KVComponentPtr pModel) {
            // The pedal pointer is a QPointer, so a pedal destroyed since the palette opened (for
            // example by a rebuild) yields no signal.
            if (m_pPedal)
                emit modelChosen(m_pPedal, pModel);
        });
        m_families.append({iType, pHeader, pGroup});
    }

    // Delete and Close go into the header row after a stretch, which pushes them to its right end.
    QHBoxLayout *pButtons = pHeaders;
    pButtons->addStretch();
    m_pDelete = new QPushButton(tr("Delete"), this);
    m_pDelete->setObjectName(QStringLiteral("KVPedalsHolderWidgetDeleteButton"));
    auto *pClose = new QPushButton(tr("Close"), this);
    pClose->setObjectName(QStringLiteral("KVPedalsHolderWidgetCloseButton"));
    pButtons->addWidget(m_pDelete);
    pButtons->addWidget(pClose);
    connect(m_pDelete, &QPushButton::clicked, this, [this] {
        if (m_pPedal)
            emit deleteClicked(m_pPedal);
    });
    connect(pClose, &QPushButton::clicked, this, &KVPedalsHolderWidget::doneClicked);

    auto *pHint = new QLabel(tr("Click a model to put it in the slot, or drag it between two pedals."), this);
    pHint->setObjectName(QStringLiteral("KVPedalsHolderWidgetHint"));
    // Light on the palette's dark ground, whatever the window's text colour.
    pHint->setStyleSheet(QStringLiteral("#KVPedalsHolderWidgetHint{color:#e6e6e6;}"));
    pLayout->addWidget(pHint);
}

void KVPedalsHolderWidget::openFor(PedalWidget *pPedal, const QMap<int, bool> *pAddable)
{
    m_pPedal = pPedal;
    int iFirst = -1;
    for (const Family &family : qAsConst(m_families)) {
        // A null map offers every family, and a family missing from a given map counts as not
        // offered. Example: a map holding only Delay and Reverb as true shows those two headers
        // and opens Delay.
        const bool bOffered = !pAddable || pAddable->value(family.iType, false);
        family.pHeader->setVisible(bOffered);
        if (bOffered && iFirst < 0)
            iFirst = family.iType;
    }
    // Delete is disabled for an empty slot, which has nothing to remove.
    m_pDelete->setEnabled(pPedal && !pPedal->isEmptySlot());
    // If no family is offered, iFirst stays -1 and openGroup closes every group.
    openGroup(iFirst);
}

QList<int> KVPedalsHolderWidget::offeredTypes() const
{
    QList<int> types;
    for (const Family &family : m_families) {
        // isHidden reflects only an explicit hide, so the answer is right even while the palette
        // itself is not shown.
        if (!family.pHeader->isHidden())
            types.append(family.iType);
    }
    return types;
}

KVPedalGroupWidget *KVPedalsHolderWidget::group(int iEffectType) const
{
    for (const Family &family : m_families) {
        if (family.iType == iEffectType)
            return family.pGroup;
    }
    return nullptr;
}

int KVPedalsHolderWidget::openType() const
{
    for (const Family &family : m_families) {
        if (!family.pGroup->isHidden())
            return family.iType;
    }
    return -1;
}

void KVPedalsHolderWidget::openGroup(int iEffectType)
{
    for (const Family &family : qAsConst(m_families)) {
        // A family whose header is hidden never opens, even when asked for by type, and every
        // other group is closed and its header unchecked.
        const bool bOpen = family.iType == iEffectType && !family.pHeader->isHidden();
        family.pGroup->setVisible(bOpen);
        family.pHeader->setChecked(bOpen);
    }
}
