#include "app/combo_box.h"

#include <QWheelEvent>

namespace corvane {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    // A click or Tab gives it the focus; the wheel does not.
    setFocusPolicy(Qt::StrongFocus);
}

int ComboBox::AddString(const QString& text)
{
    int index = count();
    if (sorted) {
        index = 0;
        while (index < count() && QString::compare(itemText(index), text, Qt::CaseInsensitive) <= 0) {
            ++index;
        }
    }
    const bool hadSelection = currentIndex() >= 0;
    insertItem(index, text);
    if (!hadSelection && currentIndex() >= 0) {
        setCurrentIndex(-1); // the first entry of an empty list is not chosen by itself
    }
    return index;
}

void ComboBox::ResetContent()
{
    clear();
    setCurrentIndex(-1);
}

void ComboBox::showPopup()
{
    if (dropDownHandler) {
        dropDownHandler();
    }
    QComboBox::showPopup();
}

void ComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

} // namespace corvane
