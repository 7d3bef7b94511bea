// The Win32 face of a dialog: the dialog made from its template as an
// in-memory template, run modally or opened modeless, and the operations of
// DialogFace on the windows the dialog manager made, found with GetDlgItem
// and worked with their messages. A Win32 dialog derives from it (beside its
// own face interface) and handles its messages in OnInitDialog and OnMessage.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/dialog_face.h"
#include "app/dialog_template_data.h"
#include "app/ranged_field.h"
#include "app/win32_dialog_template.h"

namespace corvane {

class Win32DialogFace : public virtual DialogFace {
public:
    // The dialog's template and window styles, the window class of its
    // custom control (nullptr for none) and the cell height of its font.
    Win32DialogFace(
        const DialogTemplate& dialogTemplate, Win32DialogStyle style, const wchar_t* customClass, int fontHeight);
    ~Win32DialogFace() override;
    Win32DialogFace(const Win32DialogFace&) = delete;
    Win32DialogFace& operator=(const Win32DialogFace&) = delete;

    // Runs the dialog modally over the owner; its result, -1 when it could
    // not be created.
    INT_PTR RunModal(HWND owner);
    // Opens the dialog without a modal loop (tests): the caller's message
    // loop runs it, and ending it destroys the window.
    HWND CreateModeless(HWND owner);

    HWND Window() const { return window; }
    // Whether the program is writing to a control now (its change
    // notifications are the program's, not the user's).
    bool IsProgramWriting() const { return programWriting; }
    // Answers in place of the system's message box and file dialogs (tests,
    // scripted runs): the message box's caption and text go to the handler,
    // and no modal loop runs; a chooser gives the path (empty: cancelled).
    using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;
    using FileChooser = std::function<std::string(const std::string& title, const std::string& filter)>;
    void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = std::move(handler); }
    void SetOpenFileChooser(FileChooser chooser) { openFileChooser = std::move(chooser); }
    void SetSaveFileChooser(FileChooser chooser) { saveFileChooser = std::move(chooser); }
    // Makes an edit a ranged field tied to a spin control.
    void AddRangedField(int editId, int spinId, std::int32_t minimum, std::int32_t maximum, std::int32_t step);

    void SetCaption(const std::string& text) override;
    std::string Caption() const override;
    void EndDialog(int result) override;
    std::string ItemText(int id) const override;
    void SetItemText(int id, const std::string& text) override;
    void EnableItem(int id, bool enabled) override;
    void ShowItem(int id, bool shown) override;
    bool IsItemEnabled(int id) const override;
    void CheckItem(int id, bool checked) override;
    bool IsItemChecked(int id) const override;
    void SetTextShowEnd(int id, const std::string& text) override;
    void AppendLineShowEnd(int id, const std::string& line, bool separated) override;
    void ResetList(int id) override;
    int AddListString(int id, const std::string& text) override;
    int ListCount(int id) const override;
    std::string ListText(int id, int index) const override;
    int ListSelection(int id) const override;
    void SelectListItem(int id, int index) override;
    void SetSpinPosition(int id, int position) override;
    int SpinPosition(int id) const override;
    void SetProgress(int id, int percent) override;
    bool SetRangedValue(int editId, int value) override;
    bool StartTimer(unsigned identifier, unsigned periodMs) override;
    void StopTimer(unsigned identifier) override;
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    std::string ChooseOpenFile(const std::string& title, const std::string& filter) override;
    std::string ChooseSaveFile(const std::string& title, const std::string& filter) override;
    void SetWaitCursor(bool on) override;

protected:
    // WM_INITDIALOG, once the window is placed and has its font; and every
    // other message of the dialog (true when handled; a result for the
    // message goes to DWLP_MSGRESULT).
    virtual BOOL OnInitDialog() = 0;
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The colour message of a ranged field: its brush, or nullptr to let the
    // dialog's default colours apply.
    HBRUSH RangedFieldColour(HWND edit, HDC context);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The font of the dialog and of every child: "MS Shell Dlg" at the cell
    // height, or, where that face is a stand-in of other widths (see
    // PlaceOnReferenceGrid), "DejaVu Sans Condensed" when it is installed,
    // whose letters are as wide as the reference face's.
    void SetDialogFont(bool standInFace);

    std::string RunFileDialog(const std::string& title, const std::string& filter, bool save);

    class RangedEdit;
    HWND Item(int id) const { return GetDlgItem(window, id); }

    const DialogTemplate& dialogTemplate;
    Win32DialogStyle style;
    const wchar_t* customClass;
    int fontHeight;
    HWND window = nullptr;
    bool modal = true;
    bool programWriting = false;
    HFONT font = nullptr;
    HBRUSH inRangeBrush;
    HBRUSH outOfRangeBrush;
    std::map<int, std::unique_ptr<RangedEdit>> rangedEdits;
    int waitCursors = 0;
    MessageBoxHandler messageBoxHandler;
    FileChooser openFileChooser;
    FileChooser saveFileChooser;
};

} // namespace corvane
