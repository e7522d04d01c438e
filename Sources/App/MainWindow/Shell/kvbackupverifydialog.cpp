/*
 * Builds the "Verify backup" dialog from a list of slot comparisons. It counts the slots that are
 * not the same, and puts a summary line from summaryText over a three-column tree with one row per
 * slot. Each row's difference lines hang under it as child rows. Close rejects the dialog, and
 * summary() hands back the label's text.
 */
#include "kvbackupverifydialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

QString KVBackupVerifyDialog::summaryText(const QString &strFile, int iCount, int iDiffering)
{
    // The count of differing slots alone picks the wording: summaryText("f", 40, 0) gives "All 40
    // presets of f are the same as on the device.", while summaryText("f", 40, 3) gives "3 of the
    // 40 presets of f differ from the device (backup -> device)."
    if (iDiffering == 0)
        return QStringLiteral("All %1 presets of %2 are the same as on the device.").arg(iCount).arg(strFile);
    return QStringLiteral("%1 of the %2 presets of %3 differ from the device (backup -> device).")
        .arg(iDiffering)
        .arg(iCount)
        .arg(strFile);
}

KVBackupVerifyDialog::KVBackupVerifyDialog(const QString &strFile, const QList<stSlotVerification> &results,
                                           QWidget *parent)
    : QDialog(parent), m_pSummary(new QLabel(this)), m_pList(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("KVVerifyDialog"));
    setWindowTitle(QStringLiteral("Verify backup"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(QStringLiteral("QDialog{color:black;}"));
    resize(620, 460);

    // A slot counts as differing whenever isSame() is false, and this number decides which summary
    // sentence is used.
    const int iDiffering = int(std::count_if(results.cbegin(), results.cend(),
                                             [](const stSlotVerification &slot) { return !slot.isSame(); }));
    m_pSummary->setObjectName(QStringLiteral("KVVerifySummary"));
    m_pSummary->setWordWrap(true);
    // Only the file name goes into the sentence; the full path stays reachable through the label's
    // tool tip.
    m_pSummary->setText(summaryText(QFileInfo(strFile).fileName(), results.size(), iDiffering));
    m_pSummary->setAccessibleName(QStringLiteral("Summary"));
    m_pSummary->setToolTip(strFile);

    m_pList->setObjectName(QStringLiteral("KVVerifyList"));
    m_pList->setAccessibleName(QStringLiteral("Presets compared"));
    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Preset"), QStringLiteral("Result")});
    m_pList->setRootIsDecorated(true);
    m_pList->setUniformRowHeights(true);
    m_pList->header()->setStretchLastSection(true);
    for (const stSlotVerification &slot : results) {
        auto *pItem = new QTreeWidgetItem(m_pList);
        // Slots are numbered from zero and shown from one, so slot 0 reads "1".
        pItem->setText(0, QString::number(slot.slot + 1));
        pItem->setText(1, slot.name);
        const int iCount = slot.differences.size();
        // "same" is chosen by isSame(), not by the list length; otherwise the count is spelled
        // out, so 1 gives "1 difference" and 4 gives "4 differences".
        pItem->setText(2, slot.isSame()  ? QStringLiteral("same")
                          : iCount == 1 ? QStringLiteral("1 difference")
                                        : QStringLiteral("%1 differences").arg(iCount));
        for (const QString &strLine : slot.differences) {
            auto *pLine = new QTreeWidgetItem(pItem);
            pLine->setText(0, strLine);
            // Each difference line spans all columns, so its text is not squeezed into the narrow
            // "No." column.
            pLine->setFirstColumnSpanned(true);
        }
        // Only slots with differences open expanded; matching slots stay collapsed.
        pItem->setExpanded(!slot.isSame());
    }
    m_pList->resizeColumnToContents(0);
    m_pList->setColumnWidth(1, 300);

    auto *pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    pButtons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("KVVerifyClose"));
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(16, 16, 16, 12);
    pLayout->addWidget(m_pSummary);
    pLayout->addWidget(m_pList, 1);
    pLayout->addWidget(pButtons);
}

QString KVBackupVerifyDialog::summary() const
{
    return m_pSummary->text();
}
