// What the dialogs' behaviour asks of the window it runs in: the operations
// on a dialog's controls, addressed by template id, and the few things a
// dialog asks of the system (timers, message boxes, the file dialog). One
// face implements it over Qt widgets, another over Win32 windows; the
// behaviour (main_dialog_behaviour, about_box, reprogram_behaviour) is
// written once against it. Texts are UTF-8.
#pragma once

#include <string>

namespace corvane {

class DialogFace {
public:
    virtual ~DialogFace() = default;

    // The dialog itself.
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
    // Ends a modal run with the result (modeless: closes the window).
    virtual void EndDialog(int result) = 0;

    // Any control with a text: edits, labels, buttons. An edit shows the
    // start of a text longer than itself.
    virtual std::string ItemText(int id) const = 0;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void EnableItem(int id, bool enabled) = 0;
    // Shows or hides a control (a template's hidden control included).
    virtual void ShowItem(int id, bool shown) = 0;
    virtual bool IsItemEnabled(int id) const = 0;
    virtual void CheckItem(int id, bool checked) = 0;
    virtual bool IsItemChecked(int id) const = 0;

    // A multi-line edit: the whole text set, the caret after its end and
    // scrolled into view; and one line added at its end in the same way
    // (after a CR LF when `separated`).
    virtual void SetTextShowEnd(int id, const std::string& text) = 0;
    virtual void AppendLineShowEnd(int id, const std::string& line, bool separated) = 0;

    // Drop-down lists. Indexes from 0; -1 for no selection.
    virtual void ResetList(int id) = 0;
    virtual int AddListString(int id, const std::string& text) = 0;
    virtual int ListCount(int id) const = 0;
    virtual std::string ListText(int id, int index) const = 0;
    virtual int ListSelection(int id) const = 0;
    virtual void SelectListItem(int id, int index) = 0;

    // Spin (up-down) controls.
    virtual void SetSpinPosition(int id, int position) = 0;
    virtual int SpinPosition(int id) const = 0;

    // Progress bars: the range is 0..100.
    virtual void SetProgress(int id, int percent) = 0;

    // A ranged field (ranged_field.h) of the face: SetValue on it.
    virtual bool SetRangedValue(int editId, int value) = 0;

    // Window timers of the dialog; each tick calls the dialog's OnTimer
    // with the identifier. Starting a running timer restarts it.
    virtual bool StartTimer(unsigned identifier, unsigned periodMs) = 0;
    virtual void StopTimer(unsigned identifier) = 0;

    // A message box with an OK button, over the dialog.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;
    // A Yes/No question over the dialog: true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // The file-open dialog: the chosen file's path (UTF-8), empty when
    // cancelled. `filter` is a list of "Description (*.a *.b)" entries
    // separated by ";;".
    virtual std::string ChooseOpenFile(const std::string& title, const std::string& filter) = 0;
    // The file-save dialog, with the same filter: the path to write (UTF-8),
    // empty when cancelled. A name typed without an extension gets the
    // first pattern's ("*.json": ".json"); an existing file is replaced only
    // when the user confirms.
    virtual std::string ChooseSaveFile(const std::string& title, const std::string& filter) = 0;
    // The wait cursor on (a count: each on is matched by an off).
    virtual void SetWaitCursor(bool on) = 0;
};

// Marks the program's own writes to a face's controls for as long as it
// lives, so that their change notifications are not taken for the user's.
class ProgramWrite {
public:
    explicit ProgramWrite(bool& flag) : flag(flag), before(flag) { flag = true; }
    ~ProgramWrite() { flag = before; }
    ProgramWrite(const ProgramWrite&) = delete;
    ProgramWrite& operator=(const ProgramWrite&) = delete;

private:
    bool& flag;
    bool before;
};

} // namespace corvane
