/*
 * Builds the question and notice boxes shown around an update and turns the clicked button into a
 * plain answer for the caller. The ask functions run a modal box on the stack and read
 * clickedButton() once exec() returns. The erase warning can carry a ticked snapshot check box,
 * whose final state goes back through the caller's pointer. The offer and erase boxes are rejected
 * if the serial thread reports the unit removed, which counts as declining. The update-done notice
 * is opened without blocking and deletes itself when closed.
 */
#include "kvupdateoffer.h"

#include "kvsafetysnapshot.h"
#include "kvserialcommunicationthread.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

const char *const kMessageBoxStyle = "QMessageBox{color:black;}";

/// Closes the box as declined when the unit goes away while it is open.
void rejectOnRemoval(QMessageBox *pBox)
{
    // With no serial thread instance nothing is connected, and the box then closes only by a
    // button. The box is the connection's context, so the connection ends when the box is
    // destroyed.
    if (KVSerialCommunicationThread *pSerial = KVSerialCommunicationThread::instance())
        QObject::connect(pSerial, &KVSerialCommunicationThread::deviceRemoved, pBox, &QMessageBox::reject);
}

} // namespace

QString KVUpdateOffer::firmwareOfferText(const QString &strCurrent, const QString &strNew)
{
    // A current version of exactly "0" is shown as a phrase. For example ("0", "2.1") gives
    // "Current: waiting for update" and "New: 2.1". Any other value is shown as given.
    const QString strShown = strCurrent == QLatin1String("0") ? QStringLiteral("waiting for update") : strCurrent;
    return QStringLiteral("New firmware version available.\nCurrent: %1\nNew: %2\nDo you want to update?")
        .arg(strShown, strNew);
}

QString KVUpdateOffer::applicationOfferText(const QString &strCurrent, const QString &strNew)
{
    return QStringLiteral("New application version available.\nCurrent: %1\nNew: %2\nDo you want to download and update?")
        .arg(strCurrent, strNew);
}

QString KVUpdateOffer::updateDoneText(const QString &strVersion, const QString &strSnapshotPath)
{
    // An empty version leaves out the firmware number, and an empty snapshot path leaves out the
    // whole snapshot paragraph. For example ("3.0", "") gives only "...the unit runs firmware
    // 3.0."
    QString strText = strVersion.isEmpty()
                          ? QStringLiteral("The firmware update is finished.")
                          : QStringLiteral("The firmware update is finished: the unit runs firmware %1.").arg(strVersion);
    if (!strSnapshotPath.isEmpty())
        strText += QStringLiteral("\n\nThe user presets as they were before the update are kept in the safety "
                                  "snapshot:\n%1\n\nRestore it to get them back.")
                       .arg(strSnapshotPath);
    return strText;
}

// open() makes the box window-modal to pParent and returns at once. WA_DeleteOnClose frees the
// heap box when it closes, so the caller keeps no pointer to it.
void KVUpdateOffer::showUpdateDone(QWidget *pParent, const QString &strVersion, const QString &strSnapshotPath)
{
    auto *pBox = new QMessageBox(QMessageBox::Information, QStringLiteral("Firmware Update"),
                                 updateDoneText(strVersion, strSnapshotPath), QMessageBox::Ok, pParent);
    pBox->setObjectName(QStringLiteral("KVFirmwareUpdatedBox"));
    pBox->setStyleSheet(QLatin1String(kMessageBoxStyle));
    // Makes the text selectable, so the snapshot path can be copied.
    pBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->open();
}

bool KVUpdateOffer::askOffer(QWidget *pParent, const QString &strTitle, const QString &strText)
{
    QMessageBox box(QMessageBox::Question, strTitle, strText, QMessageBox::Yes | QMessageBox::No, pParent);
    box.setObjectName(QStringLiteral("KvMessageBox"));
    box.setStyleSheet(QLatin1String(kMessageBoxStyle));
    box.setContentsMargins(10, 0, 10, 0);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Update"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Cancel"));
    box.setDefaultButton(QMessageBox::Yes);
    rejectOnRemoval(&box);
    box.exec();
    // A reject, whether from unit removal or Escape, leaves no Yes click, so only a real Update
    // click returns true.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

KVUpdateOffer::EraseChoice KVUpdateOffer::askEraseWarning(QWidget *pParent, bool *pKeepSnapshot)
{
    QMessageBox box(QMessageBox::Warning, QString(), eraseWarningText(), QMessageBox::NoButton, pParent);
    box.setObjectName(QStringLiteral("KVEraseWarning"));
    QCheckBox *pCheck = nullptr;
    // The check box exists only when the caller asks for the snapshot choice. pCheck is null
    // otherwise and is read below only under the same test.
    if (pKeepSnapshot) {
        pCheck = new QCheckBox(KVSafetySnapshot::choiceText());
        pCheck->setObjectName(QStringLiteral("KVSnapshotCheck"));
        pCheck->setChecked(true);
        pCheck->setAccessibleName(KVSafetySnapshot::choiceText());
        pCheck->setToolTip(QStringLiteral("Backs up the 99 user presets into %1 before the update erases them; the "
                                          "ten newest snapshots are kept.")
                               .arg(KVSafetySnapshot::folder()));
        // setCheckBox gives the box ownership, so the check box lives as long as the stack box and
        // can still be read after exec().
        box.setCheckBox(pCheck);
    }
    box.setStyleSheet(QLatin1String(kMessageBoxStyle));
    box.setMinimumSize(400, 100);
    QPushButton *pUpdate = box.addButton(QStringLiteral("Update"), QMessageBox::AcceptRole);
    QPushButton *pBackup = box.addButton(QStringLiteral("Backup"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(pUpdate);
    rejectOnRemoval(&box);
    box.exec();
    // The tick state is written back whatever button ended the box, including Cancel or removal.
    if (pKeepSnapshot)
        *pKeepSnapshot = pCheck->isChecked();
    if (box.clickedButton() == pUpdate)
        return EraseUpdate;
    if (box.clickedButton() == pBackup)
        return EraseBackup;
    // Cancel, a reject on removal, and any close without a button all end up here.
    return EraseCancel;
}

bool KVUpdateOffer::askInstall(QWidget *pParent)
{
    // This box has no rejectOnRemoval. Only a Yes click returns true.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Application Update"), installText(),
                    QMessageBox::Yes | QMessageBox::No, pParent);
    box.setObjectName(QStringLiteral("KVMessageBox"));
    box.setStyleSheet(QLatin1String(kMessageBoxStyle));
    box.setContentsMargins(10, 0, 10, 0);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}
