// Start-up, the timer loop and the window's own behaviour.
#include "app/main_dialog_behaviour.h"

#include <cstdio>

#include "app/dialog_templates.h"
#include "support/debug_trace.h"

namespace corvane {

// Sets up the window at start and then does its recurring work from the timer. A tick first
// expires an overdue confirmation, then takes one path: it polls a running search, serves the open
// port, or tries to open the selected port again. The face is held by reference and the destructor
// may still call it to stop the timer, so it must outlive this object.
MainDialogBehaviour::MainDialogBehaviour(MainDialogFace& face) : face(face)
{
}

MainDialogBehaviour::~MainDialogBehaviour()
{
    StopTimer();
}

std::string MainDialogBehaviour::CaptionText()
{
    char caption[96];
    std::snprintf(caption, sizeof caption, "%s Version %u.%02u", kProductName, static_cast<unsigned>(kVersionMajor),
        static_cast<unsigned>(kVersionMinor));
    return caption;
}

bool MainDialogBehaviour::OnInitDialog()
{
    face.SetCaption(CaptionText());
    InitBaudRateCombo();
    // The baud rate list must be filled first: PopulatePortCombo may open a port at once and reads
    // the selected rate to do so.
    PopulatePortCombo();
    InitModeCombo();
    SetInitialStatus();
    face.ShowItem(kIdProgramReader, programReaderShown);
    return true;
}

void MainDialogBehaviour::StartTimer()
{
    StopTimer();
    timerRunning = face.StartTimer(kTimerIdentifier, kTimerPeriodMs);
}

void MainDialogBehaviour::StopTimer()
{
    if (timerRunning) {
        face.StopTimer(kTimerIdentifier);
        timerRunning = false;
    }
}

void MainDialogBehaviour::OnTimer(unsigned identifier)
{
    if (identifier != kTimerIdentifier) {
        return;
    }
    ExpireConfirmation();
    if (search) {
        PollSearch(); // the search holds the port
        return;
    }
    if (session.IsPortOpen()) {
        if (session.IsSuspended()) {
            return;
        }
        std::string text;
        if (session.CheckSerialPort(text)) {
            ShowCardRead(text);
            SetConnectedStatus();
        }
        ProcessReceivedMessages();
        // Last, so that an answer taken in this tick has already passed through NoteHeard.
        OfferSearchWhenSilent();
        return;
    }
    if (connectedLook) {
        SetDisconnectedStatus(); // nothing is heard from a closed port
    }
    DebugTrace(true, "CorvaneLxSetupDialog::OnTimer() - Attempting to re-open serial port.");
    std::string portText;
    std::uint32_t baudRate = 0;
    // An empty selection skips the attempt but leaves the timer running, so a later choice can be
    // tried on the next tick.
    if (!GetSelectedPort(portText) || !GetSelectedBaudRate(baudRate)) {
        return;
    }
    std::string errorText;
    if (session.OpenSerialPort("CorvaneLxSetupDialog::OnTimer()", portText, baudRate, errorText)) {
        NoteOpened();
        SetDirty();
        DebugTrace(true, "CorvaneLxSetupDialog::OnTimer() - Serial Port:%s is open @ %u.", portText.c_str(),
            static_cast<unsigned>(baudRate));
    }
}

void MainDialogBehaviour::OnSysCommand(unsigned command)
{
    // The low four bits are masked off, as Windows uses them itself: 0x0013 still matches 0x0010.
    if ((command & 0xFFF0) == kAboutCommand) {
        face.RunAboutBox();
        return;
    }
    OnSiteCommand(command);
}

void MainDialogBehaviour::OnBnClickedCancel()
{
    StopTimer();
    face.EndDialog(kIdCancel);
}

void MainDialogBehaviour::OnBnClickedProgramReader()
{
    face.RunReprogramDialog(session);
}

} // namespace corvane
