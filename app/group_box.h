// A group box as dialogs draw it: an etched frame over the whole control
// whose top line runs through the middle of the title, so that controls
// placed a little below the box's top edge sit inside the frame.
#pragma once

#include <QGroupBox>
#include <QRect>

namespace corvane {

class GroupBox : public QGroupBox {
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;

    // The area inside the frame's lines, in the box's own coordinates.
    QRect FrameInnerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Row of the frame's top line: the middle of the title's line.
    int FrameTop() const;
};

} // namespace corvane
