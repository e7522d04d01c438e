/*
 * The preferences dialog keeps a working copy of the stored preferences, loaded when it opens. The
 * radio buttons and the language box edit that copy, and OK writes it back. The two USB sliders
 * work differently: each move stores the level and sends it to the unit at once, and levels the
 * unit reports move the sliders with their signals blocked, so a report is never sent back. Cancel
 * with changes asks whether to keep them; on No, each moved slider is set back to the unit's own
 * value. Check Now runs an update check behind a progress dialog, and a newer version found is
 * passed to the main window.
 */
#include "kvsettingsdialog.h"

#include "cfirmwareupdate.h"
#include "kvbutton.h"
#include "kvcommunicationmanager.h"
#include "kvfilechooser.h"
#include "kvfirmwareupdatejob.h"
#include "kvmainwindow.h"
#include "kvpreferences.h"
#include "kvserialcommunicationthread.h"
#include "kvtoolbar.h"
#include "kvupdatecheck.h"
#include "progressdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Style sheet given to every message box this dialog shows, setting their text colour to black.
const char *const kMessageBoxStyle = "QMessageBox{color:black;}";
// Subtracted from a record slider position to get its dB label, so position 12 shows "0" and
// position 20 shows "8".
constexpr int kRecordOffset = 12;

// Builds one schedule group and returns its three buttons through the reference parameters. The
// QButtonGroup is parented to the box, which makes the three buttons exclusive. Each accessible
// name is prefixed with the group title, so the two groups' "Never" buttons can be told apart.
QGroupBox *scheduleBox(const QString &strTitle, QRadioButton *&pNever, QRadioButton *&pStartup,
                       QRadioButton *&pMonthly, QPushButton *pCheckNow)
{
    auto *pBox = new QGroupBox(strTitle);
    pNever = new QRadioButton(QStringLiteral("Never"));
    pStartup = new QRadioButton(QStringLiteral("On Startup"));
    pMonthly = new QRadioButton(QStringLiteral("Once a Month"));
    auto *pGroup = new QButtonGroup(pBox);
    pGroup->addButton(pNever);
    pGroup->addButton(pStartup);
    pGroup->addButton(pMonthly);
    auto *pLayout = new QHBoxLayout(pBox);
    pLayout->addWidget(pNever);
    pLayout->addWidget(pStartup);
    pLayout->addWidget(pMonthly);
    pLayout->addStretch(1);
    pLayout->addWidget(pCheckNow);
    for (QRadioButton *pButton : {pNever, pStartup, pMonthly})
        pButton->setAccessibleName(strTitle + QStringLiteral(": ") + pButton->text());
    return pBox;
}

// Turns the two stored flags into one checked button. Manual wins over monthly, and when neither
// flag is set On Startup is checked; for example, manual false and monthly true checks Once a
// Month.
void checkSchedule(bool bManual, bool bMonthly, QRadioButton *pNever, QRadioButton *pStartup, QRadioButton *pMonthly)
{
    if (bManual)
        pNever->setChecked(true);
    else if (bMonthly)
        pMonthly->setChecked(true);
    else
        pStartup->setChecked(true);
}

} // namespace

QString KVSettingsDialog::recordLabel(int iPosition)
{
    return QString::number(iPosition - kRecordOffset);
}

// Whichever side is below the centre is scaled by 2, and the other side stays at 100. Position 30
// gives unit 100 and USB 60; position 80 gives USB 100 and unit 40; position 50 gives 100 to both.
// The ends of the range give 0 to one side.
void KVSettingsDialog::mixShares(int iPosition, int &iUsbShare, int &iUnitShare)
{
    if (iPosition < 50) {
        iUnitShare = 100;
        iUsbShare = 2 * iPosition;
    } else if (iPosition > 50) {
        iUsbShare = 100;
        iUnitShare = 2 * (100 - iPosition);
    } else {
        iUsbShare = 100;
        iUnitShare = 100;
    }
}

// The centre shows the bare "USB:KV" text with no numbers. Any other position shows the unit share
// first, so position 30 gives "100 KV:60 USB".
QString KVSettingsDialog::mixToolTip(int iPosition)
{
    if (iPosition == 50)
        return QStringLiteral("USB:KV");
    int iUsb = 0;
    int iUnit = 0;
    mixShares(iPosition, iUsb, iUnit);
    return QStringLiteral("%1 KV:%2 USB").arg(iUnit).arg(iUsb);
}

// Child widgets are created here without a parent; they are reparented to the dialog when the
// layouts below take them.
KVSettingsDialog::KVSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , m_pLanguage(new QComboBox)
    , m_pCheckFirmware(new KVButton(QStringLiteral("Check Now")))
    , m_pCheckApplication(new QPushButton(QStringLiteral("Check Now")))
    , m_pRecordSlider(new QSlider(Qt::Horizontal))
    , m_pRecordLabel(new QLabel)
    , m_pMixSlider(new QSlider(Qt::Horizontal))
    , m_pMixUsbLabel(new QLabel)
    , m_pMixUnitLabel(new QLabel)
    , m_pReset(new QPushButton(QStringLiteral("Reset to Defaults")))
{
    setObjectName(QStringLiteral("KVSettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    // Removes the title bar's context help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumWidth(460);

    auto *pInterface = new QGroupBox(QStringLiteral("Interface"));
    auto *pInterfaceLayout = new QHBoxLayout(pInterface);
    pInterfaceLayout->addWidget(new QLabel(QStringLiteral("Language")));
    m_pLanguage->addItem(QStringLiteral("English"));
    m_pLanguage->setAccessibleName(QStringLiteral("Language"));
    pInterfaceLayout->addWidget(m_pLanguage, 1);

    m_pCheckFirmware->setObjectName(QStringLiteral("KVCheckFirmwareButton"));
    m_pCheckFirmware->setAccessibleName(QStringLiteral("Check for firmware update now"));
    m_pCheckApplication->setObjectName(QStringLiteral("KVCheckApplicationButton"));
    m_pCheckApplication->setAccessibleName(QStringLiteral("Check for application update now"));
    // These two calls fill the six radio button members through their reference parameters, so
    // they must run before the connects below that use those members.
    QGroupBox *pFirmware = scheduleBox(QStringLiteral("Check for firmware update"), m_pNever, m_pOnStartup,
                                       m_pMonthly, m_pCheckFirmware);
    QGroupBox *pApplication = scheduleBox(QStringLiteral("Check for Application update"), m_pAppNever,
                                          m_pAppOnStartup, m_pAppMonthly, m_pCheckApplication);

    auto *pUsb = new QGroupBox(QStringLiteral("USB Settings"));
    auto *pUsbLayout = new QGridLayout(pUsb);
    // The slider ranges come from the class constants, which bound every position used by
    // recordLabel and mixShares.
    m_pRecordSlider->setRange(0, kRecordMax);
    m_pRecordSlider->setAccessibleName(QStringLiteral("Record Level"));
    m_pMixSlider->setRange(0, kMixMax);
    m_pMixSlider->setAccessibleName(QStringLiteral("Playback Mix"));
    m_pRecordLabel->setMinimumWidth(60);
    m_pMixUsbLabel->setMinimumWidth(60);
    m_pMixUnitLabel->setMinimumWidth(60);
    pUsbLayout->addWidget(new QLabel(QStringLiteral("Record Level:")), 0, 0);
    pUsbLayout->addWidget(m_pRecordSlider, 0, 2);
    pUsbLayout->addWidget(m_pRecordLabel, 0, 3);
    pUsbLayout->addWidget(new QLabel(QStringLiteral("Playback Mix:")), 1, 0);
    pUsbLayout->addWidget(m_pMixUsbLabel, 1, 1);
    pUsbLayout->addWidget(m_pMixSlider, 1, 2);
    pUsbLayout->addWidget(m_pMixUnitLabel, 1, 3);
    pUsbLayout->setColumnStretch(2, 1);

    auto *pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_pReset->setObjectName(QStringLiteral("KVResetToDefaults"));
    auto *pBottom = new QHBoxLayout;
    pBottom->addWidget(m_pReset);
    pBottom->addStretch(1);
    pBottom->addWidget(pButtons);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(12, 12, 12, 12);
    pLayout->addWidget(pInterface);
    pLayout->addWidget(pFirmware);
    pLayout->addWidget(pApplication);
    pLayout->addWidget(pUsb);
    pLayout->addLayout(pBottom);

    connect(pButtons, &QDialogButtonBox::accepted, this, &KVSettingsDialog::onAccept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &KVSettingsDialog::onReject);
    // Connected to pressed, which only a user's press emits. The setChecked calls in updateDialog
    // therefore never mark the preferences as modified.
    connect(m_pNever, &QRadioButton::pressed, this, &KVSettingsDialog::setManualUpdate);
    connect(m_pOnStartup, &QRadioButton::pressed, this, &KVSettingsDialog::setStartupUpdate);
    connect(m_pMonthly, &QRadioButton::pressed, this, &KVSettingsDialog::setMonthlyUpdate);
    connect(m_pAppNever, &QRadioButton::pressed, this, &KVSettingsDialog::setAppManualUpdate);
    connect(m_pAppOnStartup, &QRadioButton::pressed, this, &KVSettingsDialog::setAppStartupUpdate);
    connect(m_pAppMonthly, &QRadioButton::pressed, this, &KVSettingsDialog::setAppMonthlyUpdate);
    connect(m_pCheckFirmware, &QPushButton::clicked, this, &KVSettingsDialog::checkForFirmwareUpdate);
    connect(m_pCheckFirmware, &KVButton::firmwareUpdateFromFile, this, &KVSettingsDialog::onFirmwareUpdateFromFile);
    connect(m_pCheckApplication, &QPushButton::clicked, this, &KVSettingsDialog::checkForApplicationUpdate);
    // activated is emitted only on a user's choice, not on setCurrentIndex, so changeLanguage
    // snapping the index back does not call itself again.
    connect(m_pLanguage, qOverload<int>(&QComboBox::activated), this, &KVSettingsDialog::changeLanguage);
    connect(m_pReset, &QPushButton::clicked, this, &KVSettingsDialog::resetToDefaults);
    // Only unblocked value changes reach these slots; every change made by code elsewhere runs
    // under a QSignalBlocker.
    connect(m_pRecordSlider, &QSlider::valueChanged, this, &KVSettingsDialog::onUSBRecordValueChanged);
    connect(m_pMixSlider, &QSlider::valueChanged, this, &KVSettingsDialog::onUSBMixValueChanged);

    // The session singleton reports the unit's USB levels and firmware version. These connections
    // end when this dialog is destroyed.
    KVCommunicationManager *pSession = KVCommunicationManager::instance();
    connect(pSession, &KVCommunicationManager::UpdateUsbInfo, this, &KVSettingsDialog::onUpdateUsbInfo,
            Qt::UniqueConnection);
    connect(pSession, &KVCommunicationManager::UpdateUsbRecord, this, &KVSettingsDialog::onUpdateUsbRecord,
            Qt::UniqueConnection);
    connect(pSession, &KVCommunicationManager::UpdateUsbPlayBack, this, &KVSettingsDialog::onUpdateUsbPlayBack,
            Qt::UniqueConnection);
    connect(pSession, qOverload<QString>(&KVCommunicationManager::currentFirmwareVersion), this,
            &KVSettingsDialog::onCurrentFirmwareVersion, Qt::UniqueConnection);

    m_strFirmwareVersion = KVCommunicationManager::currentFirmwareVersion();
    // A firmware version of "0" is the mark that requestStateIfFirmwareMissing looks for later.
    if (KVCommunicationManager::firmwareUpdateRequired())
        m_strFirmwareVersion = QStringLiteral("0");
    // The order matters here. The working copy is loaded first, then the stored levels become the
    // Cancel values until the unit reports its own, and only then is the dialog filled.
    loadWorkingCopy();
    m_iUsbRecordAtOpen = m_iUsbRecord;
    m_iUsbMixAtOpen = m_iUsbMix;
    updateDialog();
    // The levels shown are the unit's: asked for now, they move the sliders when they come.
    pSession->requestSystem();
}

// Asks the preferences store to load, then copies each value into the members the dialog edits.
void KVSettingsDialog::loadWorkingCopy()
{
    KVPreferences *pPreferences = KVPreferences::instance();
    pPreferences->load();
    m_iLanguage = pPreferences->language();
    m_bManual = pPreferences->manualUpdate();
    m_bMonthly = pPreferences->monthlyUpdate();
    m_bAppManual = pPreferences->appManualUpdate();
    m_bAppMonthly = pPreferences->appMonthlyUpdate();
    m_lastChecked = pPreferences->lastCheckedDate();
    m_appLastChecked = pPreferences->appLastCheckedDate();
    m_iUsbRecord = pPreferences->usbRecordLevel();
    m_iUsbMix = pPreferences->usbPlaybackMix();
}

void KVSettingsDialog::updateDialog()
{
    // The stored index is clamped to the items the box has; with its single item, a stored 3
    // becomes qBound(0, 3, 0) = 0.
    m_pLanguage->setCurrentIndex(qBound(0, m_iLanguage, m_pLanguage->count() - 1));
    checkSchedule(m_bManual, m_bMonthly, m_pNever, m_pOnStartup, m_pMonthly);
    checkSchedule(m_bAppManual, m_bAppMonthly, m_pAppNever, m_pAppOnStartup, m_pAppMonthly);
    {
        // The blockers keep filling the dialog from sending levels to the unit or marking it
        // modified. QSlider also clamps the values to its range.
        const QSignalBlocker recordBlocker(m_pRecordSlider);
        const QSignalBlocker mixBlocker(m_pMixSlider);
        m_pRecordSlider->setValue(m_iUsbRecord);
        m_pMixSlider->setValue(m_iUsbMix);
    }
    refreshLabels();
}

// Reads the sliders' values rather than the members, so the labels always match what is shown;
// record position 20 gives "8 dB".
void KVSettingsDialog::refreshLabels()
{
    m_pRecordLabel->setText(QStringLiteral("%1 dB").arg(recordLabel(m_pRecordSlider->value())));
    m_pRecordSlider->setToolTip(m_pRecordLabel->text());
    int iUsb = 0;
    int iUnit = 0;
    mixShares(m_pMixSlider->value(), iUsb, iUnit);
    m_pMixUsbLabel->setText(QStringLiteral("%1 USB").arg(iUsb));
    m_pMixUnitLabel->setText(QStringLiteral("%1 KV").arg(iUnit));
    m_pMixSlider->setToolTip(mixToolTip(m_pMixSlider->value()));
}

QString KVSettingsDialog::recordText() const
{
    return m_pRecordLabel->text();
}

QString KVSettingsDialog::mixUsbText() const
{
    return m_pMixUsbLabel->text();
}

QString KVSettingsDialog::mixUnitText() const
{
    return m_pMixUnitLabel->text();
}

// Marks the dialog modified but puts the box back on the stored index, so the language choice
// itself never changes.
void KVSettingsDialog::changeLanguage(int index)
{
    // One language is offered; the stored index is what the box keeps.
    m_bModified = true;
    m_pLanguage->setCurrentIndex(qBound(0, m_iLanguage, m_pLanguage->count() - 1));
    Q_UNUSED(index)
}

// Each of these six setters writes both flags of its pair, so the manual and monthly flags are
// never both true; checkSchedule relies on this to map them to one button.
void KVSettingsDialog::setManualUpdate()
{
    m_bManual = true;
    m_bMonthly = false;
    m_bModified = true;
}

void KVSettingsDialog::setStartupUpdate()
{
    m_bManual = false;
    m_bMonthly = false;
    m_bModified = true;
}

void KVSettingsDialog::setMonthlyUpdate()
{
    m_bManual = false;
    m_bMonthly = true;
    m_bModified = true;
}

void KVSettingsDialog::setAppManualUpdate()
{
    m_bAppManual = true;
    m_bAppMonthly = false;
    m_bModified = true;
}

void KVSettingsDialog::setAppStartupUpdate()
{
    m_bAppManual = false;
    m_bAppMonthly = false;
    m_bModified = true;
}

void KVSettingsDialog::setAppMonthlyUpdate()
{
    m_bAppManual = false;
    m_bAppMonthly = true;
    m_bModified = true;
}

void KVSettingsDialog::resetToDefaults()
{
    // Clears the stored preferences at once, not on OK, then resets the working copy to match.
    KVPreferences::instance()->reset();
    m_iLanguage = 0;
    m_bManual = m_bMonthly = m_bAppManual = m_bAppMonthly = false;
    m_lastChecked = QDateTime();
    m_appLastChecked = QDateTime();
    m_iUsbRecord = KVPreferences::DefaultUsbRecordLevel;
    m_iUsbMix = KVPreferences::DefaultUsbPlaybackMix;
    updateDialog();
    m_bModified = true;
    // updateDialog moved the sliders silently, so these direct calls are what send the default
    // levels to the unit. They also set the moved flags, so a later Cancel restores the unit's own
    // values.
    onUSBRecordValueChanged(KVPreferences::DefaultUsbRecordLevel);
    onUSBMixValueChanged(KVPreferences::DefaultUsbPlaybackMix);
}

void KVSettingsDialog::requestStateIfFirmwareMissing()
{
    // A state request is sent only when the firmware version is "0", a main window exists and a
    // device is connected.
    if (m_strFirmwareVersion == QLatin1String("0") && KVMainWindow::mainWindow() &&
        KVSerialCommunicationThread::isDeviceConnected())
        KVCommunicationManager::instance()->requestState();
}

// Only the language and the schedules are written here; the USB levels were stored as they
// changed, and the last-checked dates are not written.
void KVSettingsDialog::onAccept()
{
    KVPreferences *pPreferences = KVPreferences::instance();
    pPreferences->setLanguage(m_iLanguage);
    pPreferences->setManualUpdate(m_bManual);
    pPreferences->setMonthlyUpdate(m_bMonthly);
    pPreferences->setAppManualUpdate(m_bAppManual);
    pPreferences->setAppMonthlyUpdate(m_bAppMonthly);
    pPreferences->save();
    requestStateIfFirmwareMissing();
    m_bModified = false;
    QDialog::accept();
}

// Escape and closing the window both come through reject, so they get the same keep-changes
// question as Cancel.
void KVSettingsDialog::reject()
{
    onReject();
}

void KVSettingsDialog::onReject()
{
    if (m_bModified) {
        QMessageBox box(QMessageBox::Question, windowTitle(), modifiedText(), QMessageBox::Yes | QMessageBox::No, this);
        box.setStyleSheet(QLatin1String(kMessageBoxStyle));
        box.setInformativeText(modifiedInformativeText());
        box.setDefaultButton(QMessageBox::Yes);
        box.exec();
        // Yes saves exactly as OK does.
        if (box.clickedButton() == box.button(QMessageBox::Yes)) {
            onAccept();
            return;
        }
        // The USB levels went to the unit as the sliders moved: the unit's own values go
        // back, and only for a slider that moved; a value the unit never reported is not
        // invented.
        if (m_bRecordMoved && m_bUnitRecordKnown)
            m_pRecordSlider->setValue(m_iUsbRecordAtOpen);
        // This setValue is not blocked. The valueChanged it emits runs the slot, which stores the
        // level and sends it to the unit; a slider already at that value emits nothing.
        if (m_bMixMoved && m_bUnitMixKnown)
            m_pMixSlider->setValue(m_iUsbMixAtOpen);
        m_bModified = false;
        QDialog::reject();
        return;
    }
    // Without changes the state request still runs. Leaving through the No answer above skips it.
    requestStateIfFirmwareMissing();
    QDialog::reject();
}

void KVSettingsDialog::onUSBRecordValueChanged(int iPosition)
{
    m_iUsbRecord = iPosition;
    KVPreferences::instance()->setUsbRecordLevel(iPosition);
    // When called directly, as resetToDefaults does, the slider is moved here under a blocker so
    // the slot does not run a second time.
    if (m_pRecordSlider->value() != iPosition) {
        const QSignalBlocker blocker(m_pRecordSlider);
        m_pRecordSlider->setValue(iPosition);
    }
    refreshLabels();
    m_bModified = true;
    m_bRecordMoved = true;
    KVCommunicationManager::instance()->setUsbRecord(iPosition);
}

void KVSettingsDialog::onUSBMixValueChanged(int iPosition)
{
    m_iUsbMix = iPosition;
    KVPreferences::instance()->setUsbPlaybackMix(iPosition);
    if (m_pMixSlider->value() != iPosition) {
        const QSignalBlocker blocker(m_pMixSlider);
        m_pMixSlider->setValue(iPosition);
    }
    refreshLabels();
    m_bModified = true;
    m_bMixMoved = true;
    KVCommunicationManager::instance()->setUsbPlayback(iPosition);
}

void KVSettingsDialog::onCurrentFirmwareVersion(QString strVersion)
{
    m_strFirmwareVersion = strVersion;
}

void KVSettingsDialog::onUpdateUsbInfo(int usbMix, int usbRecord)
{
    // A level the unit's answer lacked comes as -1.
    if (usbMix >= 0)
        onUpdateUsbPlayBack(usbMix);
    if (usbRecord >= 0)
        onUpdateUsbRecord(usbRecord);
}

void KVSettingsDialog::onUpdateUsbRecord(int iValue)
{
    m_iUsbRecord = iValue;
    // Until the user moves it, the unit's value is the one Cancel keeps.
    if (!m_bRecordMoved)
        m_iUsbRecordAtOpen = iValue;
    m_bUnitRecordKnown = true;
    KVPreferences::instance()->setUsbRecordLevel(iValue);
    // Blocked, so a value the unit reported is neither echoed back to it nor counted as a user
    // change.
    const QSignalBlocker blocker(m_pRecordSlider);
    m_pRecordSlider->setValue(iValue);
    refreshLabels();
}

void KVSettingsDialog::onUpdateUsbPlayBack(int iValue)
{
    m_iUsbMix = iValue;
    if (!m_bMixMoved)
        m_iUsbMixAtOpen = iValue;
    m_bUnitMixKnown = true;
    KVPreferences::instance()->setUsbPlaybackMix(iValue);
    const QSignalBlocker blocker(m_pMixSlider);
    m_pMixSlider->setValue(iValue);
    refreshLabels();
}

void KVSettingsDialog::runCheck(bool bFirmware)
{
    // The check is parented to this dialog, and the progress dialog deletes itself when it closes.
    auto *pCheck = new KVUpdateCheck(bFirmware ? KVUpdateCheck::Firmware : KVUpdateCheck::Application, this);
    auto *pDialog = new ProgressDialog(this);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->setWindowTitle(bFirmware ? QStringLiteral("Firmware Update") : QStringLiteral("Application Update"));
    pDialog->onUpdateText(bFirmware ? QStringLiteral("Checking for firmware update...")
                                    : QStringLiteral("Checking for application update..."));
    // Heard before the dialog closes itself on an offer: a dialog the user closed
    // first means the offer is no longer wanted.
    const QPointer<ProgressDialog> dialog(pDialog);
    // The lambda holds the dialog through a QPointer. The offer is dropped when the outcome is not
    // Newer, the dialog is gone or hidden, or no main window exists.
    connect(pCheck, &KVUpdateCheck::finished, this, [pCheck, dialog] {
        pCheck->deleteLater();
        KVMainWindow *pWindow = KVMainWindow::mainWindow();
        if (pCheck->outcome() != KVUpdateCheck::Newer || !dialog || !dialog->isVisible() || !pWindow)
            return;
        const QString strVersion = pCheck->newerVersion();
        const QString strUrl = pCheck->url();
        const bool bFirmwareOffer = pCheck->kind() == KVUpdateCheck::Firmware;
        // From the event loop, once the progress dialog is gone.
        QMetaObject::invokeMethod(
            pWindow,
            [pWindow, bFirmwareOffer, strVersion, strUrl] {
                if (bFirmwareOffer)
                    pWindow->onNewVersions(strVersion, strUrl, QString(), QString());
                else
                    pWindow->onNewVersions(QString(), QString(), strVersion, strUrl);
            },
            Qt::QueuedConnection);
    });
    pDialog->follow(pCheck);
    pDialog->open();
    // The check starts from the current version of what it checks: the unit's firmware or this
    // application.
    pCheck->start(bFirmware ? KVCommunicationManager::currentFirmwareVersion() : CFirmwareUpdate::applicationVersion());
}

void KVSettingsDialog::checkForFirmwareUpdate()
{
    runCheck(true);
}

void KVSettingsDialog::checkForApplicationUpdate()
{
    runCheck(false);
}

void KVSettingsDialog::onFirmwareUpdateFromFile()
{
    // With no device connected, only a warning is shown.
    if (!KVSerialCommunicationThread::isDeviceConnected()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("Device is disconnected."),
                        QMessageBox::Ok, this);
        box.setStyleSheet(QLatin1String(kMessageBoxStyle));
        box.exec();
        return;
    }
    KVMainWindow *pWindow = KVMainWindow::mainWindow();
    if (!pWindow)
        return;
    // The confirmation answers through a callback, and the QPointer stops it from calling into a
    // dialog that has since been destroyed.
    const QPointer<KVSettingsDialog> self(this);
    pWindow->toolbar()->confirmFirmwareErase(this, [self](bool bGoAhead) {
        if (self && bGoAhead)
            self->flashFromFile();
    });
}

void KVSettingsDialog::flashFromFile()
{
    const QString strFile = KVFileChooser::getOpenFileName(this, QStringLiteral("Select .VtxBin"), QString(),
                                                           QStringLiteral("Files (*.VtxBin)"));
    // An empty path, when the chooser is cancelled, starts nothing.
    if (strFile.isEmpty())
        return;
    // The job belongs to the window, so a flash outlives this dialog if the user closes it.
    auto *pJob = KVFirmwareUpdateJob::flashFile(strFile, KVMainWindow::mainWindow());
    auto *pDialog = new ProgressDialog(this);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->setWindowTitle(QStringLiteral("Firmware Update"));
    pDialog->follow(pJob);
    // Connected before start, so the finished signal that deletes the job cannot be missed.
    connect(pJob, &KVFirmwareUpdateJob::finished, pJob, &QObject::deleteLater);
    pDialog->open();
    pJob->start();
}
