#ifndef SHELLTESTSUPPORT_H
#define SHELLTESTSUPPORT_H

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// A fresh HOME, data and config folder for the editor under test.
class ShellTestHome
{
public:
    ShellTestHome()
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit());
        // No update server in these tests: a closed local port fails the checks at once.
        qputenv("KV740_UPDATE_URL", "http://127.0.0.1:9/updater/common/config/UpdateTargets.xml");
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Answers the next modal dialog as a user would: waits for it, remembers its text
// through the callback, and clicks the button with the given caption.
class BoxAnswerer : public QObject
{
public:
    /// With strDialogName, only the dialog of that object name is answered.
    explicit BoxAnswerer(const QString &strButton, std::function<void(QDialog *)> seen = {},
                         const QString &strDialogName = QString())
        : m_strButton(strButton), m_seen(std::move(seen)), m_strOnlyDialog(strDialogName)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        m_timer.start(50);
    }
    bool answered() const { return m_bAnswered; }
    QString dialogName() const { return m_strDialogName; }

private:
    void poll()
    {
        auto *pDialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!pDialog || (!m_strOnlyDialog.isEmpty() && pDialog->objectName() != m_strOnlyDialog))
            return;
        for (QAbstractButton *pButton : pDialog->findChildren<QAbstractButton *>()) {
            if (pButton->text() == m_strButton && pButton->isVisible()) {
                m_timer.stop();
                m_bAnswered = true;
                m_strDialogName = pDialog->objectName();
                if (m_seen)
                    m_seen(pDialog);
                QTest::mouseClick(pButton, Qt::LeftButton);
                return;
            }
        }
    }

    QString m_strButton;
    std::function<void(QDialog *)> m_seen;
    QString m_strOnlyDialog;
    QTimer m_timer;
    bool m_bAnswered = false;
    QString m_strDialogName;
};

#endif // SHELLTESTSUPPORT_H
