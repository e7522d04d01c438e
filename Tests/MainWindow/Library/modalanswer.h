#ifndef MODALANSWER_H
#define MODALANSWER_H

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal dialog the code under test opens, as a user would: a message
// box by the caption of a button, a file dialog with a path. It remembers what the box
// said. Arm it before the action that opens the dialog.
class ModalAnswer : public QObject
{
public:
    enum FileDialog { File };

    /// Clicks the button captioned strButton in the next message box.
    explicit ModalAnswer(const QString &strButton) : m_strButton(strButton) { arm(); }
    /// Chooses strPath in the next file dialog ("" cancels it).
    ModalAnswer(FileDialog, const QString &strPath) : m_strPath(strPath), m_bFile(true) { arm(); }
    /// Any other dialog: the handler fills it in and returns true once it has answered.
    explicit ModalAnswer(std::function<bool(QWidget *)> handler) : m_handler(std::move(handler)) { arm(); }

    bool answered() const { return m_bAnswered; }
    QString text() const { return m_strText; }
    QString informativeText() const { return m_strInformative; }
    QString title() const { return m_strTitle; }

private:
    void arm()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    void poll()
    {
        QWidget *pModal = QApplication::activeModalWidget();
        if (!pModal || !pModal->isVisible())
            return;
        if (m_handler) {
            if (m_handler(pModal)) {
                m_timer.stop();
                m_bAnswered = true;
            }
            return;
        }
        if (m_bFile) {
            auto *pDialog = qobject_cast<QFileDialog *>(pModal);
            if (!pDialog)
                return;
            // A dialog still filling its folder view may ignore the first choice: choose
            // again on the next poll until it has closed.
            if (m_pFileDialog != pDialog) {
                m_pFileDialog = pDialog;
                connect(pDialog, &QDialog::finished, this, [this] {
                    m_timer.stop();
                    m_bAnswered = true;
                });
            }
            if (m_strPath.isEmpty()) {
                pDialog->reject();
            } else {
                // selectFile leaves the name field alone while it has the focus: type it.
                pDialog->selectFile(m_strPath);
                if (auto *pName = pDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    pName->setText(m_strPath);
                static_cast<QDialog *>(pDialog)->accept();
            }
            return;
        }
        auto *pBox = qobject_cast<QMessageBox *>(pModal);
        if (!pBox)
            return;
        for (QAbstractButton *pButton : pBox->buttons()) {
            if (pButton->text() == m_strButton) {
                m_timer.stop();
                m_bAnswered = true;
                m_strText = pBox->text();
                m_strInformative = pBox->informativeText();
                m_strTitle = pBox->windowTitle();
                pButton->click();
                return;
            }
        }
    }

    std::function<bool(QWidget *)> m_handler;
    QString m_strButton;
    QString m_strPath;
    bool m_bFile = false;
    bool m_bAnswered = false;
    QString m_strText;
    QString m_strInformative;
    QString m_strTitle;
    QPointer<QFileDialog> m_pFileDialog;
    QTimer m_timer;
};

#endif // MODALANSWER_H
