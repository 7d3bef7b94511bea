/*
 * Works the controls of a QDialog by their numeric ids. Each call looks up the widget through Item
 * and casts it to the class it needs; a missing or different widget makes a write do nothing and a
 * read return an empty, zero, false or -1 value. Text is UTF-8 outside and QString inside, and
 * multi-line panes hold LF where callers see CR LF. Writes to texts, lists and ranged fields run
 * under a ProgramWrite on the shared programWriting, which sets them apart from the user's edits.
 * Timers report to one handler by identifier, and installed handlers can take the place of the
 * message boxes and file choosers.
 */
#include "app/qt_dialog_face.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "app/combo_box.h"
#include "app/dialog_template.h"
#include "app/file_filter.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"

namespace corvane {

namespace {

QString ToQt(const std::string& text)
{
    // fromStdString reads the bytes as UTF-8, and toStdString elsewhere writes UTF-8 back.
    return QString::fromStdString(text);
}

// A multi-line edit's own text for a text with CR LF line breaks.
QString PaneText(const std::string& text)
{
    QString shown = ToQt(text);
    // "a\r\nb" is shown as "a\nb"; ItemText puts the CR back, so a text survives the round trip.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

// The caret after the end, scrolled into view.
void ShowEnd(QPlainTextEdit* edit)
{
    // textCursor() returns a copy, so moving it has no effect on the edit until setTextCursor.
    // Moving to the end also drops any selection.
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

// The lines are as far apart as the font's cell is high, as the platform's
// edit spaces them (rounding the cell up instead would leave a box of nine
// lines' height room for eight).
void SetLinesText(QTextEdit* edit, const QString& text)
{
    // The text goes in first: setPlainText replaces the whole document, and the line height must
    // then be merged into each of its new blocks.
    edit->setPlainText(text);
    QTextBlockFormat lines;
    lines.setLineHeight(QFontMetrics(edit->font()).height(), QTextBlockFormat::FixedHeight);
    QTextCursor all(edit->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(lines);
}

} // namespace

// The dialog stays the caller's and must outlive the use of this object. In the initialiser the
// inner onTimer is the parameter, which is moved into the member.
QtDialogFace::QtDialogFace(QDialog* dialog, TimerHandler onTimer) : dialog(dialog), onTimer(std::move(onTimer))
{
}

QtDialogFace::~QtDialogFace() = default;

QWidget* QtDialogFace::Item(int id) const
{
    return FindDialogControl(dialog, id);
}

bool QtDialogFace::IsTimerRunning(unsigned identifier) const
{
    // Looks up with find, so that asking about a timer never started adds no entry.
    const auto found = timers.find(identifier);
    return found != timers.end() && found->second->isActive();
}

void QtDialogFace::SetCaption(const std::string& text)
{
    dialog->setWindowTitle(ToQt(text));
}

std::string QtDialogFace::Caption() const
{
    return dialog->windowTitle().toStdString();
}

void QtDialogFace::EndDialog(int result)
{
    // Only 1 counts as accepted. Another result, such as 2, closes the dialog as Rejected, which
    // is 0, so the number itself is lost.
    dialog->done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
}

std::string QtDialogFace::ItemText(int id) const
{
    // QPlainTextEdit does not derive from QTextEdit, so each needs its own test, here and in
    // SetItemText.
    QWidget* item = Item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(item)) {
        return edit->text().toStdString();
    }
    if (auto* pane = qobject_cast<QPlainTextEdit*>(item)) {
        // The pane's text has bare LF breaks, so each one becomes CR LF: "a\nb" is returned as
        // "a\r\nb".
        return pane->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdString();
    }
    if (auto* text = qobject_cast<QTextEdit*>(item)) {
        return text->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(item)) {
        return label->text().toStdString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(item)) {
        return button->text().toStdString();
    }
    return {};
}

void QtDialogFace::SetItemText(int id, const std::string& text)
{
    // Qt emits the change signals inside the setters, so the mark has to last until the function
    // ends.
    const ProgramWrite writing(programWriting);
    QWidget* item = Item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(item)) {
        edit->setText(ToQt(text));
        // A text longer than the field shows its start, as the platform's edit does.
        edit->setCursorPosition(0);
    } else if (auto* pane = qobject_cast<QPlainTextEdit*>(item)) {
        pane->setPlainText(PaneText(text));
    } else if (auto* rich = qobject_cast<QTextEdit*>(item)) {
        SetLinesText(rich, PaneText(text));
    } else if (auto* label = qobject_cast<QLabel*>(item)) {
        label->setText(ToQt(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(item)) {
        button->setText(ToQt(text));
    }
}

void QtDialogFace::EnableItem(int id, bool enabled)
{
    if (QWidget* item = Item(id)) {
        item->setEnabled(enabled);
    }
}

void QtDialogFace::ShowItem(int id, bool shown)
{
    if (QWidget* item = Item(id)) {
        item->setVisible(shown);
    }
}

bool QtDialogFace::IsItemEnabled(int id) const
{
    const QWidget* item = Item(id);
    // Qt also reports a widget as disabled while a parent of it is disabled.
    return item != nullptr && item->isEnabled();
}

void QtDialogFace::CheckItem(int id, bool checked)
{
    if (auto* button = qobject_cast<QAbstractButton*>(Item(id))) {
        // setChecked does not go through nextCheckState, so it works on a ManualCheckBox, which
        // ignores clicks. It emits toggled but not clicked, and a button that is not checkable
        // ignores it.
        button->setChecked(checked);
    }
}

bool QtDialogFace::IsItemChecked(int id) const
{
    const auto* button = qobject_cast<QAbstractButton*>(Item(id));
    return button != nullptr && button->isChecked();
}

void QtDialogFace::SetTextShowEnd(int id, const std::string& text)
{
    auto* pane = qobject_cast<QPlainTextEdit*>(Item(id));
    if (pane == nullptr) {
        return;
    }
    {
        // The inner block ends the program-write mark once the text is in; moving the caret
        // afterwards changes no text.
        const ProgramWrite writing(programWriting);
        pane->setPlainText(PaneText(text));
    }
    ShowEnd(pane);
}

void QtDialogFace::AppendLineShowEnd(int id, const std::string& line, bool separated)
{
    auto* pane = qobject_cast<QPlainTextEdit*>(Item(id));
    if (pane == nullptr) {
        return;
    }
    {
        const ProgramWrite writing(programWriting);
        // A separate cursor on the document adds the text without rebuilding the pane, which keeps
        // a long log cheap to extend.
        QTextCursor cursor(pane->document());
        cursor.movePosition(QTextCursor::End);
        // The break goes before the new line, not after it, so the pane never ends in an empty
        // line of its own making: "a", then "b" with separated set, gives "a\nb".
        if (separated) {
            cursor.insertBlock();
        }
        cursor.insertText(PaneText(line));
    }
    ShowEnd(pane);
}

void QtDialogFace::ResetList(int id)
{
    // Filling the list needs the ComboBox class for ResetContent and AddString; the reading
    // methods below make do with any QComboBox.
    if (auto* list = qobject_cast<ComboBox*>(Item(id))) {
        const ProgramWrite writing(programWriting);
        list->ResetContent();
    }
}

int QtDialogFace::AddListString(int id, const std::string& text)
{
    auto* list = qobject_cast<ComboBox*>(Item(id));
    if (list == nullptr) {
        return -1;
    }
    const ProgramWrite writing(programWriting);
    return list->AddString(ToQt(text));
}

int QtDialogFace::ListCount(int id) const
{
    const auto* list = qobject_cast<QComboBox*>(Item(id));
    return list != nullptr ? list->count() : 0;
}

std::string QtDialogFace::ListText(int id, int index) const
{
    const auto* list = qobject_cast<QComboBox*>(Item(id));
    // Qt returns an empty string for an index outside the list, the same as for a missing list.
    return list != nullptr ? list->itemText(index).toStdString() : std::string();
}

int QtDialogFace::ListSelection(int id) const
{
    const auto* list = qobject_cast<QComboBox*>(Item(id));
    // -1 means either that nothing is selected or that there is no such list.
    return list != nullptr ? list->currentIndex() : -1;
}

void QtDialogFace::SelectListItem(int id, int index)
{
    if (auto* list = qobject_cast<QComboBox*>(Item(id))) {
        const ProgramWrite writing(programWriting);
        // An index of -1 clears the selection.
        list->setCurrentIndex(index);
    }
}

void QtDialogFace::SetSpinPosition(int id, int position)
{
    if (auto* spin = qobject_cast<SpinButtonCtrl*>(Item(id))) {
        spin->SetPos32(position);
    }
}

int QtDialogFace::SpinPosition(int id) const
{
    const auto* spin = qobject_cast<SpinButtonCtrl*>(Item(id));
    return spin != nullptr ? spin->GetPos32() : 0;
}

void QtDialogFace::SetProgress(int id, int percent)
{
    if (auto* bar = qobject_cast<QProgressBar*>(Item(id))) {
        // The range must be set before the value, because QProgressBar ignores a value outside its
        // range: 101 would leave the bar where it was.
        bar->setRange(0, 100);
        bar->setValue(percent);
    }
}

bool QtDialogFace::SetRangedValue(int editId, int value)
{
    // False can mean that the control is no ranged field; otherwise the result is the field's own
    // answer to the value.
    auto* edit = qobject_cast<RangedCEdit*>(Item(editId));
    if (edit == nullptr) {
        return false;
    }
    const ProgramWrite writing(programWriting);
    return edit->SetValue(value);
}

bool QtDialogFace::StartTimer(unsigned identifier, unsigned periodMs)
{
    // The lookup adds an empty entry for a new identifier. The timer is created and connected only
    // then, so starting it again does not make the handler run twice per tick.
    std::unique_ptr<QTimer>& timer = timers[identifier];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // The lambda holds this object's address. That is sound because the timers belong to this
        // object and are destroyed with it.
        QObject::connect(timer.get(), &QTimer::timeout, dialog, [this, identifier] {
            if (onTimer) {
                onTimer(identifier);
            }
        });
    }
    // Starting a running timer restarts its wait with the new period.
    timer->start(static_cast<int>(periodMs));
    return timer->isActive();
}

void QtDialogFace::StopTimer(unsigned identifier)
{
    const auto found = timers.find(identifier);
    if (found != timers.end()) {
        // The stopped timer stays in the map with its connection, ready for the next StartTimer.
        found->second->stop();
    }
}

void QtDialogFace::ShowMessageBox(const std::string& caption, const std::string& text)
{
    // An installed handler replaces the box, so nothing waits for the user. Without one, exec()
    // runs its own event loop, in which the timers go on firing while the box is open.
    if (messageBoxHandler) {
        messageBoxHandler(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, ToQt(caption), ToQt(text), QMessageBox::Ok, dialog);
    box.exec();
}

bool QtDialogFace::AskYesNo(const std::string& caption, const std::string& text)
{
    if (question) {
        return question(caption, text);
    }
    // No is the default button, so pressing Enter at once does not agree. Whatever is not Yes
    // counts as false.
    return QMessageBox::question(dialog, ToQt(caption), ToQt(text), QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

std::string QtDialogFace::ChooseOpenFile(const std::string& title, const std::string& filter)
{
    if (fileChooser) {
        return fileChooser(title, filter);
    }
    // Cancelling gives an empty path, which OnLoadSettings takes as the sign to do nothing.
    const QString path = QFileDialog::getOpenFileName(dialog, ToQt(title), QString(), ToQt(filter));
    return path.toStdString();
}

std::string QtDialogFace::ChooseSaveFile(const std::string& title, const std::string& filter)
{
    if (saveFileChooser) {
        return saveFileChooser(title, filter);
    }
    // The dialog is built by hand because the static getSaveFileName has no way to set a default
    // suffix. With a suffix of csv, a typed "log" becomes "log.csv", while a name that already has
    // an extension keeps it.
    QFileDialog chooser(dialog, ToQt(title), QString(), ToQt(filter));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts the name of a file that does not exist yet.
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setDefaultSuffix(ToQt(FilterDefaultExtension(filter)));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return {};
    }
    return chooser.selectedFiles().constFirst().toStdString();
}

void QtDialogFace::SetWaitCursor(bool on)
{
    if (on) {
        // Qt keeps override cursors on a stack, so each call with true needs one with false; two
        // calls with true and one with false leave the wait cursor showing.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

} // namespace corvane
