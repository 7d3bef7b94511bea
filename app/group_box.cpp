#include "app/group_box.h"

#include <QPainter>
#include <QPalette>

namespace corvane {

namespace {

// The etched frame is two lines: a shadow line and, one pixel to the right
// and below, a light line.
constexpr int kFrameWidth = 2;

} // namespace

int GroupBox::FrameTop() const
{
    return fontMetrics().height() / 2 - 1;
}

QRect GroupBox::FrameInnerRect() const
{
    const int top = FrameTop() + kFrameWidth;
    return {kFrameWidth, top, width() - 2 * kFrameWidth, height() - top - kFrameWidth};
}

void GroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const int top = FrameTop();
    const int right = width() - kFrameWidth;
    const int bottom = height() - kFrameWidth;
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawRect(0, top, right, bottom - top);
    painter.setPen(colours.color(QPalette::Light));
    painter.drawRect(1, top + 1, right, bottom - top);

    const QString text = title();
    if (text.isEmpty()) {
        return;
    }
    // The title starts a little way in and blanks the line behind it.
    const QFontMetrics metrics = fontMetrics();
    const int indent = metrics.height() / 2 - 1;
    const QRect titleRect(indent, 0, metrics.horizontalAdvance(text) + 2, metrics.height());
    painter.fillRect(titleRect, colours.color(QPalette::Window));
    painter.setPen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

} // namespace corvane
