/*
 * Routes every file dialog through choose, which calls an installed Chooser when one is set and
 * Qt's static dialogs otherwise. getSaveFileName loops: it builds a start path from the folder and
 * a cleaned proposed name, asks for a path and forces the filter's suffix. It returns at once when
 * that file does not exist. Otherwise a KVPromptDialog asks whether to replace it, and anything
 * but Yes reopens the dialog. strFolder is updated every time a path is picked, even when the
 * replace is then declined.
 */
#include "kvfilechooser.h"

#include "kvpromptdialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace {

KVFileChooser::Chooser &chooser()
{
    // One Chooser shared by all calls; it stays empty until setChooser, and an empty std::function
    // tests false in choose.
    static KVFileChooser::Chooser s_chooser;
    return s_chooser;
}

} // namespace

void KVFileChooser::setChooser(Chooser newChooser)
{
    chooser() = std::move(newChooser);
}

QString KVFileChooser::choose(QWidget *pParent, Kind eKind, const QString &strCaption, const QString &strFolder,
                              const QString &strFilter)
{
    if (chooser())
        return chooser()(eKind, strCaption, strFolder, strFilter);
    if (eKind == Open)
        return QFileDialog::getOpenFileName(pParent, strCaption, strFolder, strFilter);
    // Passing the filter as the selected one keeps it chosen; DontConfirmOverwrite leaves the
    // replace question to getSaveFileName's own prompt.
    QString strSelected = strFilter;
    return QFileDialog::getSaveFileName(pParent, strCaption, strFolder, strFilter, &strSelected,
                                        QFileDialog::DontConfirmOverwrite);
}

QString KVFileChooser::replacePromptText(const QString &strFileName)
{
    return QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(strFileName);
}

QString KVFileChooser::proposedFileName(const QString &strName)
{
    QString strFile;
    for (const QChar c : strName)
        strFile += (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c)) ? QLatin1Char('_') : c;
    strFile = strFile.trimmed();
    // Leading dots are removed after trimming: "..x" gives "x", and "..." leaves nothing and so
    // yields "preset".
    while (strFile.startsWith(QLatin1Char('.')))
        strFile.remove(0, 1);
    return strFile.isEmpty() ? QStringLiteral("preset") : strFile;
}

QString KVFileChooser::getSaveFileName(QWidget *pParent, QString &strFolder, const QString &strFilter,
                                       const QString &strProposedName)
{
    // Removes "*." from the filter, so "*.kv740p" gives the suffix "kv740p".
    const QString strSuffix = QString(strFilter).remove(QStringLiteral("*."));
    for (;;) {
        // A start path naming a file proposes that name in the dialog.
        const QString strStart = strProposedName.isEmpty()
                                     ? strFolder
                                     : strFolder + QLatin1Char('/') + proposedFileName(strProposedName) +
                                           QLatin1Char('.') + strSuffix;
        QString strPath = choose(pParent, Save, QStringLiteral("Save As"), strStart, strFilter);
        if (strPath.isEmpty())
            return QString();
        strFolder = QFileInfo(strPath).absolutePath();
        // The comparison ignores case, so "a.KV740P" is kept as it is, while "a" or "a.txt" gets
        // ".kv740p" appended ("a.txt.kv740p").
        if (QFileInfo(strPath).suffix().compare(strSuffix, Qt::CaseInsensitive) != 0)
            strPath += QLatin1Char('.') + strSuffix;
        if (!QFileInfo::exists(strPath))
            return strPath;
        KVPromptDialog prompt(QMessageBox::Warning, pParent);
        prompt.setText(replacePromptText(QFileInfo(strPath).fileName()));
        QPushButton *pYes = prompt.addButton(QStringLiteral("Yes"));
        prompt.addButton(QStringLiteral("No"));
        // Closing the prompt without a button leaves clickedButton null, which counts as No and
        // loops back to the dialog.
        prompt.exec();
        if (prompt.clickedButton() == pYes)
            return strPath;
    }
}

QString KVFileChooser::getOpenFileName(QWidget *pParent, const QString &strCaption, const QString &strFolder,
                                       const QString &strFilter)
{
    return choose(pParent, Open, strCaption, strFolder, strFilter);
}
