#ifndef KVBACKUPVERIFYDIALOG_H
#define KVBACKUPVERIFYDIALOG_H

#include "stslotverification.h"

#include <QDialog>
#include <QList>

class QLabel;
class QTreeWidget;

// What "Verify backup..." found: one row per slot of the backup, "same" or the
// differences under it (backup -> unit), and a line that sums them up.
class KVBackupVerifyDialog : public QDialog
{
    Q_OBJECT
public:
    static QString summaryText(const QString &strFile, int iCount, int iDiffering);

    KVBackupVerifyDialog(const QString &strFile, const QList<stSlotVerification> &results, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_pList; }
    QString summary() const;

private:
    QLabel *m_pSummary;
    QTreeWidget *m_pList;
};

#endif // KVBACKUPVERIFYDIALOG_H
