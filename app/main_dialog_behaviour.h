// The main window's behaviour, whatever draws it: the connection panel, the
// reader parameter panel and the log pane, driven by one 50 ms timer that
// polls the reader session and re-opens the port when it has closed. It
// works the window's controls through a MainDialogFace (Qt or Win32), which
// calls the handlers below from the window's events.
//
// The class is written in four files: start-up, timer and window behaviour
// in main_dialog_behaviour.cpp, then one file per panel (…_connection.cpp,
// …_parameters.cpp, …_log.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_face.h"
#include "app/reader_search_run.h"
#include "reader/halvern_lx_interface.h"
#include "serial/device_enumerator.h"
#include "support/version.h"
#include "tools/cli/card_read_format.h"

namespace corvane {

// The main window's face: the controls, and the two dialogs it opens.
class MainDialogFace : public virtual DialogFace {
public:
    // Runs the About box modally.
    virtual void RunAboutBox() = 0;
    // Runs the re-program dialog modally on the session, with the session's
    // polling suspended meanwhile (RunWithSessionSuspended); -1 when it
    // could not be created.
    virtual int RunReprogramDialog(HalvernLxInterface& session) = 0;
    // How the user starts Find Reader…, as the offer of the search tells it
    // under "No answer from the reader at 57600 bit/s.": lines short enough
    // for the log pane, separated by line feeds.
    virtual std::string FindReaderHint() const = 0;
};

class MainDialogBehaviour {
public:
    static constexpr const char* kProductName = "Corvane NX Reader Setup";
    static constexpr std::uint8_t kVersionMajor = kProductVersionMajor;
    static constexpr std::uint8_t kVersionMinor = kProductVersionMinor;
    static constexpr unsigned kAboutCommand = 0x0010;
    static constexpr unsigned kTimerIdentifier = 1000;
    static constexpr unsigned kTimerPeriodMs = 50;
    static constexpr const char* kDialogFontFace = "MS Shell Dlg";
    static constexpr int kDialogFontHeight = 16;
    static constexpr const char* kNoticeText = "Copyright \u00a9 Corvane. All rights reserved.\n\n"
                                               "Setup tool for Corvane LX and NX card readers.";

    explicit MainDialogBehaviour(MainDialogFace& face);
    ~MainDialogBehaviour();
    MainDialogBehaviour(const MainDialogBehaviour&) = delete;
    MainDialogBehaviour& operator=(const MainDialogBehaviour&) = delete;

    // The port to open at start instead of the first USB serial adapter: a
    // name the session opens, as the port list shows it or not. Set before
    // OnInitDialog.
    void SetStartPort(const std::string& portName) { startPort = portName; }

    HalvernLxInterface& Session() { return session; }
    const std::string& LogText() const { return logText; }
    bool IsLogPaused() const { return logPaused; }
    bool IsDirty() const { return dirty; }
    bool IsTimerRunning() const { return timerRunning; }

    // The caption: "<product> Version <major>.<minor, two digits>".
    static std::string CaptionText();

    // Window events, called by the face.
    bool OnInitDialog();
    void OnTimer(unsigned identifier);
    void OnSysCommand(unsigned command);
    void OnBnClickedCancel();
    void OnBnClickedProgramReader();
    void OnSelchangeCommPortCombo();
    void OnSelchangeBaudRateCombo();
    void OnSelchangeModeCombo();
    void OnDropdownCommPortCombo();
    void OnBnClickedGetParameters();
    void OnBnClickedSetParameters();
    void OnBnClickedSetDefaults();
    // A spin control's delta-position notification; 0 lets it move.
    int OnDeltaposSpin(int spinId, int position, int delta);
    // A parameter edit's text changed.
    void OnChangeParameterEdit();
    void OnBnClickedPause();
    void OnBnClickedClear();
    // The user changed the log pane's text (not the program).
    void OnChangeLogEdit() { logPaneHoldsLogText = false; }

    // Shows one card read in the log pane (as the timer does).
    void ShowCardRead(const std::string& text);
    // Adds one line to the log and shows it unless the pane is paused.
    void AppendLog(const std::string& line);

    // Writes confirmed: how long the reader has to answer the read-back
    // after "Set Parameters" or "Set Defaults" (tests shorten it).
    static constexpr std::uint32_t kConfirmationTimeoutMs = 3000;
    void SetConfirmationTimeout(std::uint32_t milliseconds) { confirmationTimeoutMs = milliseconds; }
    bool IsConfirmationPending() const { return confirmation.has_value(); }

    // --- Site work (main_dialog_behaviour_site.cpp): the window menu's Find
    // Reader…, Save Settings…, Load Settings… and Save Log…, the offer of
    // the search when the reader is not heard, the record of card reads, and
    // the "Program Reader" button shown on request.
    static constexpr std::uint32_t kSilenceOfferDelayMs = 3000;
    static constexpr const char* kProfileFilter = "Site profile (*.json)";
    static constexpr const char* kLogFilter = "CSV file (*.csv)";

    // Shows "Program Reader" (hidden otherwise). Set before OnInitDialog.
    void SetProgramReaderShown(bool shown) { programReaderShown = shown; }
    // How long an open port may stay silent before the search is offered.
    void SetSilenceOfferDelay(std::uint32_t milliseconds) { silenceOfferDelayMs = milliseconds; }
    bool IsSearching() const { return search != nullptr; }
    // The card reads of this session with their times, as Save Log writes them.
    const std::vector<cli::CardReadRecord>& CardReads() const { return cardReads; }

    void OnFindReader();
    void OnSaveSettings();
    void OnLoadSettings();
    void OnSaveLog();

private:
    bool OnSiteCommand(unsigned command);
    void PollSearch();
    void FinishSearch(const ReaderSearchResult& result, const std::string& portText, std::uint32_t chosenBaudRate);
    void ShowSearchControls(bool searching);
    void NoteOpened();
    void NoteHeard();
    void OfferSearchWhenSilent();
    bool ReadSettingsFields(ReaderConfiguration& settings, std::string& problem) const;
    void RecordCardRead(const std::string& readerId);
    // Writes the file whole; false after a message box naming it and the system's reason.
    bool WriteFile(const std::string& path, const std::string& bytes, const char* caption);

    // --- end of site work's operations

private:
    void StartTimer();
    void StopTimer();

    // Connection panel.
    void InitBaudRateCombo();
    void InitModeCombo();
    void PopulatePortCombo();
    void FillPortCombo();
    void OpenSerialPort(const std::string& portText, std::uint32_t baudRate);
    bool GetSelectedPort(std::string& portText) const;
    bool GetSelectedBaudRate(std::uint32_t& baudRate) const;
    bool GetSelectedSerialMode(std::uint8_t& serialMode) const;
    void SetSerialModeSelection(std::uint8_t serialMode);
    void SetConnectedStatus();
    void SetDisconnectedStatus();
    void SetInitialStatus();

    // Reader parameter panel.
    void SetDirty();
    void ClearDirty();
    std::int32_t GetFieldValue(int id) const;
    void SetParameters();
    void SetDefaultParameters();
    void ProcessReceivedMessages();

    // Writes confirmed (in …_parameters.cpp): after a Set Configuration the
    // reader is asked for its configuration, and its first answer heard after
    // that request went out is compared with what was sent. The window tells
    // the outcome: a line in the log when the reader took it all, a message
    // box when it did not or did not answer, and also when a value was
    // refused before anything was sent.
    struct PendingConfirmation {
        ReaderConfiguration sent;
        bool defaults = false;
        std::uint32_t previousBaudRate = 0; // the port's speed before the write
        std::uint64_t deadlineMs = 0;
        bool requestWritten = false; // the read-back request has gone out
    };
    void ExpectConfirmation(const ReaderConfiguration& sent, bool defaults);
    void ConfirmConfiguration(const CurrentConfigurationMessage& reported);
    void ExpireConfirmation();
    void ShowNotice(const std::string& text);

    // Log pane.
    void ShowWholeLog();

    MainDialogFace& face;
    HalvernLxInterface session;
    DeviceEnumerator deviceEnumerator;
    bool timerRunning = false;
    bool logPaused = false;
    std::string logText;
    bool dirty = true;
    std::string startPort;
    // Whether the window shows its connected look: it goes when the port is
    // found closed, and the reader's next answer brings it back.
    bool connectedLook = false;
    // Whether the pane holds exactly logText, so that a new line can simply
    // be added to it; anything typed into the pane, or a line collected while
    // paused, clears it and the next update rewrites the pane whole.
    bool logPaneHoldsLogText = true;

    // --- Site work's state (main_dialog_behaviour_site.cpp); last, so that
    // a search still running ends before the rest goes.
    bool programReaderShown = false;
    std::uint32_t silenceOfferDelayMs = kSilenceOfferDelayMs;
    std::uint64_t openedAtMs = 0;
    bool awaitingAnswer = false; // opened, and nothing heard since
    bool silenceOffered = false; // said once; again only after the reader is heard
    std::unique_ptr<ReaderSearchRun> search;
    std::vector<cli::CardReadRecord> cardReads;

    // Writes confirmed.
    std::optional<PendingConfirmation> confirmation;
    std::uint32_t confirmationTimeoutMs = kConfirmationTimeoutMs;
    bool noticeShowing = false; // a message box of the panel is open
    std::deque<std::string> laterNotices; // to show when it closes
};

} // namespace corvane
