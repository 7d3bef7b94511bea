// A drop-down list as dialogs know it: strings appended with AddString
// (sorted when the list is sorted, case ignored), no selection until one is
// made, and a handler that runs each time the list is dropped down.
#pragma once

#include <functional>

#include <QComboBox>

namespace corvane {

class ComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);

    void SetSorted(bool on) { sorted = on; }
    bool IsSorted() const { return sorted; }
    // Adds an entry, in its sorted place when the list is sorted, at the end
    // otherwise; the selection stays where it was. Returns the entry's index.
    int AddString(const QString& text);
    // Removes every entry; afterwards nothing is selected.
    void ResetContent();
    void SetDropDownHandler(std::function<void()> handler) { dropDownHandler = std::move(handler); }

    void showPopup() override;

protected:
    // Only a list that has the focus takes the wheel, as on Windows: the
    // wheel over a closed list leaves its selection alone.
    void wheelEvent(QWheelEvent* event) override;

private:
    bool sorted = false;
    std::function<void()> dropDownHandler;
};

}  // namespace corvane
