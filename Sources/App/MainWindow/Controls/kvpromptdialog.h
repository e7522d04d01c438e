#ifndef KVPROMPTDIALOG_H
#define KVPROMPTDIALOG_H

#include <QDialog>
#include <QMessageBox>

class QHBoxLayout;
class QLabel;
class QPushButton;

// A question with the caller's own buttons: the caller adds them, runs exec() and
// compares clickedButton() with its buttons.
class KVPromptDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KVPromptDialog(QMessageBox::Icon eIcon, QWidget *parent = nullptr);

    void setText(const QString &strText);
    QString text() const;
    /// Adds a button to the button row; a click on it ends exec().
    QPushButton *addButton(const QString &strText, int iWidth = 80);
    QPushButton *clickedButton() const { return m_pClicked; }

public slots:
    void onPushButtonClicked();

private:
    QLabel *m_pIcon;
    QLabel *m_pText;
    QHBoxLayout *m_pButtonRow;
    QPushButton *m_pClicked = nullptr;
};

#endif // KVPROMPTDIALOG_H
