#ifndef KVSAVENEWDIALOG_H
#define KVSAVENEWDIALOG_H

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

// Store as new: a name (at most 16 characters, the preset name rule) and the user slot
// to overwrite, from the cached user presets. After a confirmation the session stores
// the loaded preset there; the dialog closes once the store is on its way (the caller
// waits for the session's storeFinished when it must).
class KVSaveNewDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kNameLength = 16;

    explicit KVSaveNewDialog(const QString &strPresetName, QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return m_pNameEdit; }
    QComboBox *locationCombo() const { return m_pLocation; }
    /// The user slot of the chosen entry, -1 when the cache lists none.
    int targetIndex() const;

public slots:
    void accept() override;

private:
    void fillLocations();
    void updateOkButton();

    QLineEdit *m_pNameEdit;
    QComboBox *m_pLocation;
    QDialogButtonBox *m_pButtons;
};

#endif // KVSAVENEWDIALOG_H
