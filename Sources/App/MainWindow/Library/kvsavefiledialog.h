#ifndef KVSAVEFILEDIALOG_H
#define KVSAVEFILEDIALOG_H

#include <QString>

class QWidget;

// The "Save As" flow of preset and backup files: the file dialog in a start folder, the
// filter's suffix added when the chosen name lacks it, and the replace prompt for an
// existing file ("No" opens the dialog again).
class KVSaveFileDialog
{
public:
    /// strFilter is "*.kv740p" or "*.kv740b". Returns the path to write, or "" when the
    /// user cancelled; only a chosen file moves strStartFolder to its folder.
    static QString getSavePath(QWidget *pParent, QString &strStartFolder, const QString &strFilter);
};

#endif // KVSAVEFILEDIALOG_H
