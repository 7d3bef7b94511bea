// The Win32 face of a dialog: the operations of DialogFace on the windows the
// dialog manager made from the in-memory template, found with GetDlgItem and
// worked with their messages. A Win32 dialog derives from it (virtually,
// beside its own face interface), gives it its window in WM_INITDIALOG and
// routes its messages through HandleCommonMessage.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "app/dialog_face.h"
#include "app/ranged_field.h"

namespace corvane {

class Win32DialogFace : public virtual DialogFace {
public:
    Win32DialogFace();
    ~Win32DialogFace() override;
    Win32DialogFace(const Win32DialogFace&) = delete;
    Win32DialogFace& operator=(const Win32DialogFace&) = delete;

    HWND Window() const { return window; }
    // Whether the program is writing to a control now (its change
    // notifications are the program's, not the user's).
    bool IsProgramWriting() const { return programWriting; }
    // Makes an edit a ranged field tied to a spin control.
    void AddRangedField(int editId, int spinId, std::int32_t minimum, std::int32_t maximum, std::int32_t step);
    // The font of the dialog and of every child: "MS Shell Dlg" at a cell
    // height, or, where that face is a stand-in of other widths (see
    // PlaceOnReferenceGrid), "DejaVu Sans Condensed" when it is installed,
    // whose letters are as wide as the reference face's.
    void SetDialogFont(int height);
    void SetStandInFace(bool on) { standInFace = on; }

    void SetCaption(const std::string& text) override;
    std::string Caption() const override;
    void EndDialog(int result) override;
    std::string ItemText(int id) const override;
    void SetItemText(int id, const std::string& text) override;
    void EnableItem(int id, bool enabled) override;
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
    void SetWaitCursor(bool on) override;

protected:
    // Called first by WM_INITDIALOG.
    void Attach(HWND dialog) { window = dialog; }
    // The colour message of a ranged field: its brush, or nullptr to let the
    // dialog's default colours apply.
    HBRUSH RangedFieldColour(HWND edit, HDC context);
    // Whether the dialog was modal (EndDialog) or modeless (DestroyWindow).
    void SetModal(bool on) { modal = on; }

private:
    class RangedEdit;
    HWND Item(int id) const { return GetDlgItem(window, id); }

    HWND window = nullptr;
    bool modal = true;
    bool standInFace = false;
    bool programWriting = false;
    HFONT font = nullptr;
    HBRUSH inRangeBrush;
    HBRUSH outOfRangeBrush;
    std::map<int, std::unique_ptr<RangedEdit>> rangedEdits;
    int waitCursors = 0;
};

} // namespace corvane
