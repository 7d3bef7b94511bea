// The Qt face of a dialog: the operations of DialogFace on the widgets that
// CreateDialogControls made from the dialog's template, found by id. A Qt
// dialog derives from it (virtually, beside its own face interface) and
// hands it its window.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QDialog>
#include <QTimer>

#include "app/dialog_face.h"

namespace corvane {

class QtDialogFace : public virtual DialogFace {
public:
    using TimerHandler = std::function<void(unsigned identifier)>;
    using FileChooser = std::function<std::string(const std::string& title, const std::string& filter)>;
    using Question = std::function<bool(const std::string& title, const std::string& text)>;
    using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;

    QtDialogFace(QDialog* dialog, TimerHandler onTimer);
    ~QtDialogFace() override;
    QtDialogFace(const QtDialogFace&) = delete;
    QtDialogFace& operator=(const QtDialogFace&) = delete;

    // Whether the program is writing to a control now (its change
    // notifications are the program's, not the user's).
    bool IsProgramWriting() const { return programWriting; }
    bool IsTimerRunning(unsigned identifier) const;
    // Replace the system's file dialog and question box (tests, scripted runs).
    void SetFileChooser(FileChooser chooser) { fileChooser = std::move(chooser); }
    void SetQuestion(Question asker) { question = std::move(asker); }
    void SetSaveFileChooser(FileChooser chooser) { saveFileChooser = std::move(chooser); }
    // Replace the message box (tests): the handler gets what it would show.
    void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = std::move(handler); }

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

private:
    QWidget* Item(int id) const;

    QDialog* dialog;
    TimerHandler onTimer;
    std::map<unsigned, std::unique_ptr<QTimer>> timers;
    bool programWriting = false;
    FileChooser fileChooser;
    Question question;
    FileChooser saveFileChooser;
    MessageBoxHandler messageBoxHandler;
};

} // namespace corvane
