/*
 * Lets the user open a preset file without the unit and looks after the offline session that
 * follows. The open, send and close actions are built once; fillMenu puts them in a menu, and
 * updateActions enables them from the session's offline state and whether the unit is ready.
 * Opening reads and checks the file, asks about unsaved offline changes, then hands the preset to
 * the communication manager. When the unit becomes ready while offline, a window-modal question
 * offers to send the preset; removing the unit or ending offline rejects that question. The window
 * title follows the offline state.
 */
#include "kvpresetopener.h"

#include "kvcommunicationmanager.h"
#include "kvdeviceconnection.h"
#include "kvfilechooser.h"
#include "kvpaths.h"
#include "kvpresetfile.h"
#include "kvtitlewidget.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Each of the three message boxes built here gets this style sheet.
const char *const kMessageBoxStyle = "QMessageBox{color:black;}";
const QString kApplicationTitle = QStringLiteral("Orrel Librarian");

} // namespace

// The window is the QObject parent, so the opener and its actions are deleted with it.
KVPresetOpener::KVPresetOpener(QWidget *pWindow, KVTitleWidget *pTitle, KVDeviceConnection *pConnection)
    : QObject(pWindow)
    , m_pWindow(pWindow)
    , m_pTitle(pTitle)
    , m_pConnection(pConnection)
    , m_pSession(KVCommunicationManager::instance())
    , m_strFolder(KVPaths::presetFolder())
{
    m_pOpen = new QAction(QStringLiteral("&Open Preset File..."), this);
    m_pOpen->setObjectName(QStringLiteral("KVOpenPresetFile"));
    m_pOpen->setShortcut(QKeySequence::Open);
    m_pOpen->setShortcutContext(Qt::WindowShortcut);
    m_pSend = new QAction(QStringLiteral("&Send to Unit"), this);
    m_pSend->setObjectName(QStringLiteral("KVSendOfflineToUnit"));
    m_pClose = new QAction(QStringLiteral("&Close Offline Preset"), this);
    m_pClose->setObjectName(QStringLiteral("KVCloseOfflinePreset"));
    connect(m_pOpen, &QAction::triggered, this, &KVPresetOpener::onOpenClicked);
    connect(m_pSend, &QAction::triggered, this, &KVPresetOpener::sendToUnit);
    // Closing goes through the same unsaved-changes question as opening another file, so Cancel or
    // a failed save keeps the preset open.
    connect(m_pClose, &QAction::triggered, this, [this] {
        if (mayLeaveOffline())
            m_pSession->leaveOffline();
    });
    // The shortcut works wherever the focus is in the window.
    pWindow->addAction(m_pOpen);
    connect(m_pSession, &KVCommunicationManager::offlineChanged, this, &KVPresetOpener::onOfflineChanged);
    connect(pConnection, &KVDeviceConnection::ready, this, &KVPresetOpener::onUnitReady);
    connect(pConnection, &KVDeviceConnection::deviceRemoved, this, &KVPresetOpener::onUnitRemoved);
    // Sets the actions' enabled state before any offline or unit signal has arrived.
    updateActions();
}

void KVPresetOpener::fillMenu(QMenu *pMenu)
{
    pMenu->addAction(m_pOpen);
    pMenu->addSeparator();
    pMenu->addAction(m_pSend);
    pMenu->addAction(m_pClose);
}

// Returns the first local URL whose suffix matches the preset suffix, ignoring case. For a web
// link, a local .txt file and a local preset file in that order, it returns the preset's local
// path. It returns an empty string when nothing matches.
QString KVPresetOpener::presetFileOf(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (url.isLocalFile()
            && QFileInfo(url.toLocalFile()).suffix().compare(KVPresetFile::fileSuffix(), Qt::CaseInsensitive) == 0)
            return url.toLocalFile();
    }
    return QString();
}

void KVPresetOpener::onOpenClicked()
{
    const QString strPath =
        KVFileChooser::getOpenFileName(m_pWindow, QStringLiteral("Open a preset file"), m_strFolder,
                                       QStringLiteral("Preset files (*.%1)").arg(KVPresetFile::fileSuffix()));
    // An empty path is taken as a cancel, and nothing is opened.
    if (!strPath.isEmpty())
        openFile(strPath);
}

bool KVPresetOpener::openFile(const QString &strPath)
{
    // Read and checked before anything open is left.
    Json::Value preset;
    QString strReason;
    const QString strName = QFileInfo(strPath).fileName();
    // Any result other than Read is a failure. An empty reason is replaced by a generic line, so
    // the box always has a second line.
    if (KVPresetFile::readPreset(strPath, preset, &strReason) != KVPresetFile::Read) {
        showFailure(QStringLiteral("%1 cannot be opened.\n%2")
                        .arg(strName, strReason.isEmpty() ? QStringLiteral("The file cannot be read.") : strReason));
        return false;
    }
    // A Cancel or a failed save returns false without another message, and the current offline
    // preset stays open.
    if (!mayLeaveOffline())
        return false;
    if (!m_pSession->openOffline(preset, strName)) {
        showFailure(QStringLiteral("%1 cannot be opened.\n%2").arg(strName, m_pSession->lastError()));
        return false;
    }
    // The folder for the next chooser is remembered only after a successful open.
    m_strFolder = QFileInfo(strPath).absolutePath();
    // With a unit at hand the user says whether it goes there.
    if (m_bUnitReady)
        offerToUnit();
    return true;
}

// Returns true without asking when nothing is open offline or nothing has changed. Otherwise
// Discard gives true, and Save gives true only if the title widget's save succeeds. Cancel, Escape
// or closing the box gives false.
bool KVPresetOpener::mayLeaveOffline()
{
    if (!m_pSession->isOffline() || !m_pSession->isPresetDirty())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Preset modified"),
                    QStringLiteral("%1 has changes that are not saved to a file.").arg(m_pSession->offlineSource()),
                    QMessageBox::NoButton, m_pWindow);
    box.setObjectName(QStringLiteral("KVOfflineChangesBox"));
    box.setStyleSheet(QLatin1String(kMessageBoxStyle));
    box.setInformativeText(QStringLiteral("Save them before the preset is closed?"));
    QPushButton *pSave = box.addButton(QStringLiteral("Save to File..."), QMessageBox::AcceptRole);
    QPushButton *pDiscard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton *pCancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(pSave);
    box.setEscapeButton(pCancel);
    box.exec();
    if (box.clickedButton() == pDiscard)
        return true;
    return box.clickedButton() == pSave && m_pTitle->saveToFile();
}

void KVPresetOpener::onUnitReady()
{
    // The flag is set before the actions are updated, so Send becomes enabled when an offline
    // preset is open.
    m_bUnitReady = true;
    updateActions();
    if (m_pSession->isOffline())
        offerToUnit();
}

void KVPresetOpener::onUnitRemoved()
{
    m_bUnitReady = false;
    // The question is about a unit that has gone.
    if (m_pOffer)
        m_pOffer->reject();
    updateActions();
    // Rebuilds the window title now that the unit is no longer ready.
    onOfflineChanged(m_pSession->isOffline(), m_pSession->offlineSource());
}

void KVPresetOpener::offerToUnit()
{
    // While a question is already shown, a second call does nothing.
    if (m_pOffer)
        return;
    const bool bChanged = m_pSession->isPresetDirty();
    const QString strSource = m_pSession->offlineSource();
    m_pOffer = new QMessageBox(QMessageBox::Question, QStringLiteral("Unit connected"),
                               bChanged ? QStringLiteral("%1 is open offline, with changes.").arg(strSource)
                                        : QStringLiteral("%1 is open offline.").arg(strSource),
                               QMessageBox::NoButton, m_pWindow);
    m_pOffer->setObjectName(QStringLiteral("KVSendOfflineBox"));
    m_pOffer->setAttribute(Qt::WA_DeleteOnClose);
    m_pOffer->setStyleSheet(QLatin1String(kMessageBoxStyle));
    m_pOffer->setInformativeText(
        QStringLiteral("Send it into the unit's edit buffer? It is not stored there until you store it."));
    QPushButton *pSend = m_pOffer->addButton(sendButtonText(), QMessageBox::AcceptRole);
    QPushButton *pKeep = m_pOffer->addButton(keepButtonText(), QMessageBox::RejectRole);
    // Unchanged, it is also fine to simply see what the unit holds.
    QPushButton *pShow = bChanged ? nullptr : m_pOffer->addButton(showUnitButtonText(), QMessageBox::DestructiveRole);
    // Send is the default when the preset has changes, and Show when it has none.
    m_pOffer->setDefaultButton(bChanged ? pSend : pShow);
    m_pOffer->setEscapeButton(pKeep);
    // The unit and the offline state are checked again, since either may change while the box is
    // open. Keep or Escape does nothing.
    connect(m_pOffer, &QMessageBox::finished, this, [this, pSend, pShow] {
        QAbstractButton *pClicked = m_pOffer ? m_pOffer->clickedButton() : nullptr;
        if (!m_bUnitReady || !m_pSession->isOffline())
            return;
        if (pClicked == pSend)
            sendToUnit();
        else if (pShow && pClicked == pShow)
            m_pSession->leaveOffline();
    });
    // open() shows the box window-modal and returns at once, so the answer arrives through
    // finished.
    m_pOffer->open();
}

void KVPresetOpener::sendToUnit()
{
    // Offline ends once the unit has taken it; a refusal is told by the session.
    if (!m_pSession->sendOfflineToUnit())
        showFailure(QStringLiteral("The preset could not be sent to the unit.\n%1").arg(m_pSession->lastError()));
}

void KVPresetOpener::onOfflineChanged(bool bOffline, const QString &strSource)
{
    // While offline, the title reads the offline title, an em dash, and then the application name.
    // Otherwise it is just the application name.
    m_pWindow->setWindowTitle(bOffline ? KVTitleWidget::offlineTitle(strSource, false, m_bUnitReady)
                                             + QStringLiteral(" \u2014 ") + kApplicationTitle
                                       : kApplicationTitle);
    // An offer to send is moot once offline ends.
    if (!bOffline && m_pOffer)
        m_pOffer->reject();
    updateActions();
}

void KVPresetOpener::updateActions()
{
    const bool bOffline = m_pSession->isOffline();
    // Send needs an offline preset and a ready unit. Close needs only an offline preset.
    m_pSend->setEnabled(bOffline && m_bUnitReady);
    m_pClose->setEnabled(bOffline);
}

void KVPresetOpener::showFailure(const QString &strText)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Open preset"), strText, QMessageBox::Ok, m_pWindow);
    box.setObjectName(QStringLiteral("KVOpenPresetFailedBox"));
    box.setStyleSheet(QLatin1String(kMessageBoxStyle));
    // exec() blocks until Ok is pressed.
    box.exec();
}
