/*
 * Builds the title bar of the main window and keeps it in step with the session. It shows the
 * loaded preset's title with its edit mark and, for an offline preset, where that preset comes
 * from, along with undo and redo, the level slider, the changes button and the store, import and
 * save buttons. Four flags (connected, offline, dirty, has-preset) are set by the session's and
 * the unit's signals. updateButtons derives from them which controls are enabled, and each handler
 * that changes one of the flags ends in it. The title is kept whole in m_strTitle and is cut to
 * the label's width only when shown.
 */
#include "kvtitlewidget.h"

#include "kvchangesbutton.h"
#include "kvcommunicationmanager.h"
#include "kvfilechooser.h"
#include "kvmytoneswidget.h"
#include "kvpaths.h"
#include "kvpresetfile.h"
#include "kvpresettransfer.h"
#include "kvsavenewdialog.h"
#include "kvundohistory.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QUndoStack>

namespace {

QPushButton *titleButton(const QString &strText, const QString &strObjectName, const QString &strToolTip,
                         QWidget *pParent)
{
    auto *pButton = new QPushButton(strText, pParent);
    pButton->setObjectName(strObjectName);
    pButton->setToolTip(strToolTip);
    pButton->setAccessibleName(strText);
    pButton->setAccessibleDescription(strToolTip);
    // Focus comes by Tab only, so clicking a button leaves the keyboard focus where it was.
    pButton->setFocusPolicy(Qt::TabFocus);
    return pButton;
}

const QString kOfflineSeparator = QStringLiteral(" \u00b7 ");

} // namespace

KVTitleWidget::KVTitleWidget(QWidget *parent)
    : QDockWidget(parent), m_pSession(KVCommunicationManager::instance())
{
    setObjectName(QStringLiteral("KVTitleWidget"));
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setTitleBarWidget(new QWidget(this));
    auto *pContent = new QWidget(this);
    pContent->setObjectName(QStringLiteral("KVTitleWidgetContent"));
    auto *pLayout = new QHBoxLayout(pContent);
    pLayout->setContentsMargins(10, 2, 8, 2);
    pLayout->setSpacing(8);

    m_pTitleLabel = new QLabel(pContent);
    m_pTitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    m_pTitleLabel->setStyleSheet(titleStyleSheet());
    m_pTitleLabel->setAccessibleName(QStringLiteral("Loaded preset"));
    m_pTitleLabel->setTextFormat(Qt::PlainText);
    m_pTitleLabel->setMinimumWidth(200);
    // The filter cuts the title again whenever the label is resized or changes font.
    m_pTitleLabel->installEventFilter(this);
    m_pTitleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pLayout->addWidget(m_pTitleLabel, 1);
    m_pOfflineLabel = new QLabel(pContent);
    m_pOfflineLabel->setObjectName(QStringLiteral("KVTitleOfflineState"));
    m_pOfflineLabel->setStyleSheet(QStringLiteral("QLabel{color:#d0d0d0; font-size:13px;}"));
    m_pOfflineLabel->setAccessibleName(QStringLiteral("Where the preset is"));
    m_pOfflineLabel->hide();
    pLayout->addWidget(m_pOfflineLabel);
    addUndoButtons(pLayout, pContent);

    m_pLevelFrame = new QFrame(pContent);
    m_pLevelFrame->setObjectName(QStringLiteral("KVTitleVolumeFrame"));
    auto *pLevelLayout = new QHBoxLayout(m_pLevelFrame);
    pLevelLayout->setContentsMargins(8, 2, 8, 2);
    pLevelLayout->setSpacing(6);
    auto *pLevelCaption = new QLabel(QStringLiteral("Level"), m_pLevelFrame);
    pLevelCaption->setObjectName(QStringLiteral("KVTitleVolumeLabel"));
    m_pLevelSlider = new QSlider(Qt::Horizontal, m_pLevelFrame);
    m_pLevelSlider->setObjectName(QStringLiteral("KVTitleVolumeSlider"));
    m_pLevelSlider->setRange(0, 99);
    m_pLevelSlider->setFixedWidth(90);
    m_pLevelSlider->setAccessibleName(QStringLiteral("Preset level"));
    pLevelCaption->setBuddy(m_pLevelSlider);
    pLevelLayout->addWidget(pLevelCaption);
    pLevelLayout->addWidget(m_pLevelSlider);
    pLayout->addWidget(m_pLevelFrame);

    m_pQuickStoreButton = titleButton(QStringLiteral("Quick Store"), QStringLiteral("KVQuickSaveButton"),
                                      QStringLiteral("Store the edits over the loaded user preset"), pContent);
    m_pStoreNewButton = titleButton(QStringLiteral("Store New"), QStringLiteral("KVStoreNewButton"),
                                    QStringLiteral("Store the loaded preset into a user slot"), pContent);
    m_pImportButton = titleButton(QStringLiteral("Import"), QStringLiteral("KVImportButton"),
                                  QStringLiteral("Load a preset file into the unit"), pContent);
    m_pSaveToFileButton = titleButton(QStringLiteral("Save to File"), QStringLiteral("KVSaveToFileButton"),
                                      QStringLiteral("Save the loaded preset to a file"), pContent);
    for (QPushButton *pButton : {m_pQuickStoreButton, m_pStoreNewButton, m_pImportButton, m_pSaveToFileButton})
        pLayout->addWidget(pButton);

    // Changes since stored: its own button, enabled while the preset is modified.
    m_pChangesButton = new KVChangesButton(m_pSession, pContent);
    // Placed right after the level frame, so it comes before the store and file buttons added
    // above.
    pLayout->insertWidget(pLayout->indexOf(m_pLevelFrame) + 1, m_pChangesButton);

    setWidget(pContent);

    m_strPresetFolder = KVPaths::presetFolder();
    // Created when missing; the save and import dialogs start in this folder.
    QDir().mkpath(m_strPresetFolder);

    connect(m_pLevelSlider, &QSlider::valueChanged, this, &KVTitleWidget::showValue);
    connect(m_pQuickStoreButton, &QPushButton::clicked, this, &KVTitleWidget::onStorePresetClicked);
    connect(m_pStoreNewButton, &QPushButton::clicked, this, &KVTitleWidget::onSaveNewClicked);
    connect(m_pImportButton, &QPushButton::clicked, this, &KVTitleWidget::onImportClicked);
    connect(m_pSaveToFileButton, &QPushButton::clicked, this, &KVTitleWidget::onSaveToFileClicked);

    connect(m_pSession, qOverload<QString, int, bool>(&KVCommunicationManager::refreshUI), this,
            &KVTitleWidget::onRefreshUI);
    connect(m_pSession, &KVCommunicationManager::presetDirty, this, &KVTitleWidget::onPresetDirty);
    connect(m_pSession, &KVCommunicationManager::userPresetSelected, this, &KVTitleWidget::onUserPresetSelected);
    connect(m_pSession, &KVCommunicationManager::offlineChanged, this, &KVTitleWidget::onOfflineChanged);
    connect(m_pSession, &KVCommunicationManager::presetLevelChanged, this, [this](int iLevel) {
        // The blocker keeps the slider from emitting valueChanged, so showValue does not send a
        // level the session reported back to the session.
        const QSignalBlocker blocker(m_pLevelSlider);
        m_pLevelSlider->setValue(iLevel);
        m_pLevelSlider->setToolTip(QString::number(iLevel));
    });
    // Starts empty: no title and a level of 0, with the four preset buttons and the slider
    // disabled.
    clearUI();
}

void KVTitleWidget::attachLibrary(KVMyTonesWidget *pLibrary)
{
    // UniqueConnection lets attachLibrary be called again without doubling the connection.
    connect(pLibrary, &KVMyTonesWidget::presetNameEdited, this, &KVTitleWidget::onPresetNameEdited,
            Qt::UniqueConnection);
}

void KVTitleWidget::setPresetTransfer(KVPresetTransfer *pTransfer)
{
    m_pTransfer = pTransfer;
    // Import and Save to File both need the transfer, so their state is worked out again.
    updateButtons();
}

QString KVTitleWidget::titleText() const
{
    return m_strTitle;
}

void KVTitleWidget::setTitle(const QString &strTitle)
{
    m_strTitle = strTitle;
    m_pTitleLabel->setToolTip(strTitle);
    m_pTitleLabel->setAccessibleDescription(strTitle);
    showTitle();
}

void KVTitleWidget::showTitle()
{
    // The edit mark stays in sight when the name is cut.
    const QFontMetrics metrics = m_pTitleLabel->fontMetrics();
    // Offline the big title is the source; whether a unit is there is said beside it.
    const int iState = m_bOffline ? m_strTitle.lastIndexOf(kOfflineSeparator) : -1;
    // For example, the offline title "cached user preset 12*", then the separator, then "no unit
    // connected" shows the first part large and "no unit connected" beside it; lastIndexOf splits
    // at the last separator.
    const QString strTitle = iState >= 0 ? m_strTitle.left(iState) : m_strTitle;
    m_pOfflineLabel->setText(iState >= 0 ? m_strTitle.mid(iState + kOfflineSeparator.size()) : QString());
    m_pOfflineLabel->setVisible(iState >= 0);
    const bool bMarked = strTitle.endsWith(QLatin1Char('*'));
    const QString strMark = bMarked ? QStringLiteral("*") : QString();
    // The mark is taken off before the text is cut and added back after, with its width reserved,
    // so a long marked name ends in an ellipsis and the star rather than losing the star.
    const QString strText = bMarked ? strTitle.chopped(1) : strTitle;
    const int iWidth = m_pTitleLabel->contentsRect().width() - metrics.horizontalAdvance(strMark);
    m_pTitleLabel->setText(metrics.elidedText(strText, Qt::ElideRight, iWidth) + strMark);
}

bool KVTitleWidget::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pWatched == m_pTitleLabel && (pEvent->type() == QEvent::Resize || pEvent->type() == QEvent::FontChange))
        showTitle();
    return QDockWidget::eventFilter(pWatched, pEvent);
}

QString KVTitleWidget::offlineTitle(const QString &strSource, bool bDirty, bool bUnitConnected)
{
    // For example, ("cached user preset 12", true, false) gives the source, the mark, the
    // separator and "no unit connected".
    return strSource + (bDirty ? QStringLiteral("*") : QString()) + kOfflineSeparator
           + (bUnitConnected ? QStringLiteral("not on the unit") : QStringLiteral("no unit connected"));
}

void KVTitleWidget::retitle(const QString &strPresetName)
{
    // Offline, the name is ignored: the title is rebuilt from the source, the dirty flag and
    // whether a unit is there.
    if (m_bOffline) {
        setTitle(offlineTitle(m_strOfflineSource, m_bDirty, m_bConnected));
        return;
    }
    const QString strTitle = titleText();
    // Online, the part before the first dot is kept, the name is replaced and the mark is always
    // added: "User 3. Rock" with "Blues" gives "User 3. Blues*", and a title without a dot becomes
    // just the name and the mark.
    const int iDot = strTitle.indexOf(QLatin1Char('.'));
    const QString strNumber = iDot >= 0 ? strTitle.left(iDot) + QStringLiteral(". ") : QString();
    setTitle(strNumber + strPresetName + QStringLiteral("*"));
}

void KVTitleWidget::updateButtons()
{
    // A preset open offline is stored only once it is on the unit; an import would
    // replace it there.
    const bool bOnUnit = m_bConnected && !m_bOffline;
    // Quick Store needs unstored edits and Store New needs a loaded preset, and both need the
    // preset to be on the unit.
    m_pQuickStoreButton->setEnabled(bOnUnit && m_bDirty);
    m_pStoreNewButton->setEnabled(bOnUnit && m_bHasPreset);
    m_pImportButton->setEnabled(bOnUnit && m_pTransfer);
    // Saving to a file needs no unit, so a preset open offline can be written out.
    m_pSaveToFileButton->setEnabled(m_bHasPreset && m_pTransfer);
    m_pLevelSlider->setEnabled(canEdit() && m_bHasPreset);
    updateUndoButtons();
}

void KVTitleWidget::showValue(int iValue)
{
    m_pLevelSlider->setToolTip(QString::number(iValue));
    // While the slider is dragged, the value also follows the cursor as a tool tip.
    if (m_pLevelSlider->isSliderDown())
        QToolTip::showText(QCursor::pos(), QString::number(iValue), m_pLevelSlider);
    // Each slider move, by dragging or by keyboard, is sent to the session; levels set from code
    // go through signal blockers so they are not sent back.
    m_pSession->setPresetLevel(iValue);
}

void KVTitleWidget::onRefreshUI(QString strPresetName, int iPresetLevel, bool bUserPreset)
{
    // "3. Rock'n Roll" alone reads as user preset 3: the kind comes first. (The flag is
    // false without a unit, so the session's kind decides then.)
    const bool bUser = bUserPreset || m_pSession->isUserPreset();
    // A refresh is a fresh load, so the edit mark goes.
    m_bDirty = false;
    if (m_bOffline)
        setTitle(offlineTitle(m_strOfflineSource, false, m_bConnected));
    else
        setTitle((bUser ? QStringLiteral("User ") : QStringLiteral("Factory ")) + strPresetName);
    {
        const QSignalBlocker blocker(m_pLevelSlider);
        m_pLevelSlider->setValue(iPresetLevel);
    }
    m_pLevelSlider->setToolTip(QString::number(iPresetLevel));
    m_bHasPreset = true;
    updateButtons();
}

void KVTitleWidget::onPresetDirty(bool bDirty, QString strPresetName)
{
    m_bDirty = bDirty;
    // Offline, every change retitles, since the mark there comes from m_bDirty.
    if (m_bOffline) {
        retitle(strPresetName);
    } else if (bDirty) {
        retitle(strPresetName);
    } else if (titleText().endsWith(QLatin1Char('*'))) {
        // Only the mark goes: a title that never had one keeps its last letter.
        setTitle(titleText().chopped(1));
    }
    updateButtons();
}

void KVTitleWidget::onPresetNameEdited(QString strPresetName)
{
    // retitle always adds the mark, so a preset renamed in place reads as edited.
    retitle(strPresetName);
}

void KVTitleWidget::onUserPresetSelected(bool bUserPreset)
{
    // Only the button states depend on this; onRefreshUI reads the kind from the session when it
    // needs it.
    Q_UNUSED(bUserPreset)
    updateButtons();
}

void KVTitleWidget::onOfflineChanged(bool bOffline, QString strSource)
{
    m_bOffline = bOffline;
    m_strOfflineSource = strSource;
    if (bOffline) {
        // Going offline rebuilds the title from the source, and the name argument is not used
        // there.
        retitle(QString());
    } else if (!m_bConnected) {
        // Closed with no unit: nothing is loaded.
        m_pUndoHistory->clear();
        m_pChangesButton->clear();
        clearUI();
        return;
    }
    // With a unit present, only the buttons change here.
    updateButtons();
}

void KVTitleWidget::onDeviceDetected()
{
    m_bConnected = true;
    // An offline title says whether a unit is connected, so it is rebuilt.
    if (m_bOffline)
        retitle(QString());
    updateButtons();
}

void KVTitleWidget::onDeviceRemoved()
{
    m_bConnected = false;
    if (m_bOffline) {
        // The preset open offline stays, with its steps and its changes.
        retitle(QString());
        updateButtons();
        return;
    }
    // Online, a removed unit leaves nothing loaded: the history, the changes and the title are
    // cleared.
    m_pUndoHistory->clear();
    m_pChangesButton->clear();
    clearUI();
}

void KVTitleWidget::clearUI()
{
    setTitle(QString());
    {
        const QSignalBlocker blocker(m_pLevelSlider);
        m_pLevelSlider->setValue(0);
    }
    m_bHasPreset = false;
    m_bDirty = false;
    updateButtons();
}

void KVTitleWidget::onStorePresetClicked()
{
    m_pSession->onSavePresetClicked();
}

void KVTitleWidget::onSaveNewClicked()
{
    KVSaveNewDialog dialog(m_pSession->currentPresetName(), this);
    // The dialog is modal and sends the store itself when accepted, so its result is not used
    // here.
    dialog.exec();
}

void KVTitleWidget::onSaveToFileClicked()
{
    saveToFile();
}

bool KVTitleWidget::saveToFile()
{
    // Returns true only when a file was written; it returns false when there is no transfer, the
    // dialog is cancelled or the export fails.
    if (!m_pTransfer)
        return false;
    // The chooser asks before it replaces a file.
    const QString strPath = KVFileChooser::getSaveFileName(this, m_strPresetFolder,
                                                           QStringLiteral("*.") + KVPresetFile::fileSuffix(),
                                                           m_pSession->currentPresetName());
    if (strPath.isEmpty())
        return false;
    QString strError;
    if (!m_pTransfer->exportPreset(strPath, &strError)) {
        // showFailure takes the title first, then the text.
        showFailure(QStringLiteral("Save As"), QStringLiteral("The preset could not be saved.\n%1").arg(strError));
        return false;
    }
    // Offline the file is where the edits are kept: nothing is left to lose.
    if (m_bOffline) {
        m_pChangesButton->rebase();
        m_pSession->markPresetClean();
    }
    return true;
}

void KVTitleWidget::onImportClicked()
{
    if (!m_pTransfer)
        return;
    const QString strPath = KVFileChooser::getOpenFileName(this, QStringLiteral("Select a preset file"),
                                                           m_strPresetFolder, QStringLiteral("Files (*.kv740p)"));
    if (strPath.isEmpty())
        return;
    // A file refused before anything is sent is told here; the unit's refusal, by the
    // session's report of the refused change.
    QString strReason;
    if (!m_pTransfer->importPreset(strPath, &strReason)) {
        showFailure(QStringLiteral("Importing preset"), strReason);
        return;
    }
    // importStarted is emitted only when the transfer accepted the file.
    emit importStarted();
}

void KVTitleWidget::showFailure(const QString &strTitle, const QString &strText)
{
    QMessageBox box(this);
    box.setStyleSheet(QStringLiteral("QMessageBox{color:black;}"));
    box.setIcon(QMessageBox::Warning);
    box.setMinimumSize(400, 100);
    box.setWindowTitle(strTitle);
    box.setText(strText);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// Undo and redo

void KVTitleWidget::addUndoButtons(QHBoxLayout *pLayout, QWidget *pContent)
{
    m_pUndoHistory = new KVUndoHistory(m_pSession, this);
    // Arrows rather than words: the title bar is short of room and the preset's name
    // comes first. The tool tips and accessible names carry the words.
    m_pUndoButton = titleButton(QString(QChar(0x21B6)), QStringLiteral("KVUndoButton"), QString(), pContent);
    m_pRedoButton = titleButton(QString(QChar(0x21B7)), QStringLiteral("KVRedoButton"), QString(), pContent);
    m_pUndoButton->setAccessibleName(QStringLiteral("Undo"));
    m_pRedoButton->setAccessibleName(QStringLiteral("Redo"));
    pLayout->addWidget(m_pUndoButton);
    pLayout->addWidget(m_pRedoButton);
    // The shortcuts belong to the whole window the title bar sits in.
    addAction(m_pUndoHistory->undoAction());
    addAction(m_pUndoHistory->redoAction());
    // The buttons trigger the same actions as the shortcuts, so both take one path.
    connect(m_pUndoButton, &QPushButton::clicked, m_pUndoHistory->undoAction(), &QAction::trigger);
    connect(m_pRedoButton, &QPushButton::clicked, m_pUndoHistory->redoAction(), &QAction::trigger);
    QUndoStack *pStack = m_pUndoHistory->stack();
    // Any of these four stack changes updates the buttons, their tool tips and the actions.
    connect(pStack, &QUndoStack::indexChanged, this, &KVTitleWidget::updateUndoButtons);
    connect(pStack, &QUndoStack::cleanChanged, this, &KVTitleWidget::updateUndoButtons);
    connect(pStack, &QUndoStack::canUndoChanged, this, &KVTitleWidget::updateUndoButtons);
    connect(pStack, &QUndoStack::canRedoChanged, this, &KVTitleWidget::updateUndoButtons);
}

void KVTitleWidget::updateUndoButtons()
{
    // Returns early until addUndoButtons has created the history.
    if (!m_pUndoHistory)
        return;
    const QUndoStack *pStack = m_pUndoHistory->stack();
    const QString strUndo = m_pUndoHistory->undoToolTip();
    const QString strRedo = m_pUndoHistory->redoToolTip();
    m_pUndoButton->setEnabled(canEdit() && pStack->canUndo());
    m_pRedoButton->setEnabled(canEdit() && pStack->canRedo());
    // An empty tool tip from the history means there is no step in that direction.
    m_pUndoButton->setToolTip(strUndo.isEmpty() ? QStringLiteral("Nothing to undo") : strUndo);
    m_pRedoButton->setToolTip(strRedo.isEmpty() ? QStringLiteral("Nothing to redo") : strRedo);
    m_pUndoButton->setAccessibleDescription(m_pUndoButton->toolTip());
    m_pRedoButton->setAccessibleDescription(m_pRedoButton->toolTip());
    // Without a unit and nothing open offline there is nothing to undo: the keys rest
    // with the buttons.
    m_pUndoHistory->undoAction()->setEnabled(canEdit() && pStack->canUndo());
    m_pUndoHistory->redoAction()->setEnabled(canEdit() && pStack->canRedo());
}
