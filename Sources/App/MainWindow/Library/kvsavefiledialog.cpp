/*
 * Runs the save dialog until it has a path. A cancelled dialog returns an empty string, a missing
 * suffix is added, and an existing file is replaced only after a Yes; a No shows the dialog again,
 * starting in the folder just visited.
 */
#include "kvsavefiledialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString KVSaveFileDialog::getSavePath(QWidget *pParent, QString &strStartFolder, const QString &strFilter)
{
    // The filter without its star and dot is the suffix: "*.kv740p" gives "kv740p", so "song"
    // becomes "song.kv740p", while "song.KV740P" is kept as it is.
    const QString strSuffix = QString(strFilter).remove(QStringLiteral("*."));
    for (;;) {
        QString strSelectedFilter = strFilter;
        // The dialog's own overwrite prompt is turned off; the check below runs after the suffix
        // is added, on the path that will actually be written.
        QString strPath = QFileDialog::getSaveFileName(pParent, QStringLiteral("Save As"), strStartFolder, strFilter,
                                                       &strSelectedFilter, QFileDialog::DontConfirmOverwrite);
        if (strPath.isEmpty())
            return QString();
        strStartFolder = QDir::toNativeSeparators(QFileInfo(strPath).absolutePath());
        if (QFileInfo(strPath).suffix().compare(strSuffix, Qt::CaseInsensitive) != 0)
            strPath += QStringLiteral(".") + strSuffix;
        if (!QFileInfo::exists(strPath))
            return strPath;

        QMessageBox box(pParent);
        box.setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Save As"));
        box.setText(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(strPath).fileName()));
        QPushButton *pYes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
        QPushButton *pNo = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        pYes->setFixedWidth(80);
        pNo->setFixedWidth(80);
        box.setDefaultButton(pNo);
        box.exec();
        if (box.clickedButton() == pYes)
            return strPath;
    }
}
