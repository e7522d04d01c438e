#ifndef KVFILECHOOSER_H
#define KVFILECHOOSER_H

#include <QString>

#include <functional>

class QWidget;

// The file dialogs of the backup, restore and preset flows, in one place. The save
// flow appends the filter's suffix, asks before replacing a file and moves the start
// folder to where the user saved. Tests replace the dialogs with a chooser of their own.
class KVFileChooser
{
public:
    enum Kind { Save, Open };
    /// Returns the chosen path, empty for a cancelled dialog.
    using Chooser = std::function<QString(Kind eKind, const QString &strCaption, const QString &strFolder,
                                          const QString &strFilter)>;

    static void setChooser(Chooser chooser);

    /// "Save As" with the filter "*.kv740b" or "*.kv740p"; empty when cancelled.
    /// strFolder is the start folder and becomes the chosen file's folder.
    /// strProposedName, when given, is offered as the file's name (made safe for a file
    /// name by proposedFileName).
    static QString getSaveFileName(QWidget *pParent, QString &strFolder, const QString &strFilter,
                                   const QString &strProposedName = QString());
    /// A name (a preset's) as a file name: characters no file system takes, control
    /// characters and leading dots become "_" or go, blanks at the ends go; "preset" when
    /// nothing is left. Never a path: no separator survives.
    static QString proposedFileName(const QString &strName);
    static QString getOpenFileName(QWidget *pParent, const QString &strCaption, const QString &strFolder,
                                   const QString &strFilter);
    static QString replacePromptText(const QString &strFileName);

private:
    static QString choose(QWidget *pParent, Kind eKind, const QString &strCaption, const QString &strFolder,
                          const QString &strFilter);
};

#endif // KVFILECHOOSER_H
