// What the hex view's tests share: a view shown on the offscreen platform (so that its paints, which compute the
// layout, really happen) with its bytes loaded, the caret and selection set directly, and the view's picture.
#pragma once

#include "controls/hex_edit.h"
#include "tests/controls/hex_view_cases.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace corvane {

using Mode = HexEdit::EditMode;

inline QPoint Pixels(HexPoint point)
{
    return QPoint(point.x, point.y);
}

inline Qt::Key QtKey(HexKey key)
{
    switch (key) {
    case HexKey::Left:
        return Qt::Key_Left;
    case HexKey::Right:
        return Qt::Key_Right;
    case HexKey::Up:
        return Qt::Key_Up;
    case HexKey::Down:
        return Qt::Key_Down;
    case HexKey::PageUp:
        return Qt::Key_PageUp;
    case HexKey::PageDown:
        return Qt::Key_PageDown;
    case HexKey::Home:
        return Qt::Key_Home;
    case HexKey::End:
        return Qt::Key_End;
    case HexKey::Tab:
        return Qt::Key_Tab;
    case HexKey::Insert:
        return Qt::Key_Insert;
    case HexKey::Delete:
        return Qt::Key_Delete;
    case HexKey::Other:
        break;
    }
    return Qt::Key_unknown;
}

// A case's key presses as Qt key events.
inline QTestEventList KeyPresses(const std::vector<hex_view_cases::Press>& presses)
{
    QTestEventList events;
    for (const hex_view_cases::Press& press : presses) {
        Qt::KeyboardModifiers modifiers;
        if (press.shift)
            modifiers |= Qt::ShiftModifier;
        if (press.ctrl)
            modifiers |= Qt::ControlModifier;
        events.addKeyClick(QtKey(press.key), modifiers);
    }
    return events;
}

// The view under test and the helpers on it; a friend of the view, as the test classes are.
class HexEditFixture {
protected:
    std::unique_ptr<HexEdit> view;
    int charWidth = 0;
    int lineHeight = 0;

    // Shows a view whose client area has room for `rows` whole rows (plus half a row) and loads the bytes; with
    // fontPixels, in the view's face at that pixel size.
    bool Load(const QByteArray& bytes, int rows = 10, int fontPixels = 0);
    static QByteArray Counting(int count);
    QByteArray Shown() const;
    QPoint CellCentre(int cell, int row) const;
    void Place(int address, Mode mode);
    void Select(int start, int end);
    void Flush();
    int CountPixels(const QImage& image, const QRect& cell, const QColor& colour) const;
    QImage Picture();
    void Wheel(int delta);
};

inline bool HexEditFixture::Load(const QByteArray& bytes, int rows, int fontPixels)
{
    view = std::make_unique<HexEdit>();
    if (fontPixels > 0)
        view->font.setPixelSize(fontPixels);
    const QFontMetrics metrics(view->font);
    charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    lineHeight = metrics.height();
    view->resize(80 * charWidth, rows * lineHeight + 80);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return false;
    const int wanted = rows * lineHeight + lineHeight / 2;
    view->resize(view->width(), view->height() + wanted - view->viewport()->height());
    QCoreApplication::processEvents();
    if (view->viewport()->height() != wanted)
        return false;
    view->SetData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::int32_t>(bytes.size()));
    Flush();
    return !view->core.layoutDirty && view->core.lineHeight == lineHeight && view->core.charWidth == charWidth;
}

inline QByteArray HexEditFixture::Counting(int count)
{
    QByteArray bytes(count, '\0');
    for (int index = 0; index < count; ++index)
        bytes[index] = static_cast<char>(index & 0xFF);
    return bytes;
}

inline QByteArray HexEditFixture::Shown() const
{
    return QByteArray(reinterpret_cast<const char*>(view->Bytes()), view->Length());
}

inline QPoint HexEditFixture::CellCentre(int cell, int row) const
{
    return QPoint(cell * charWidth + charWidth / 2, row * lineHeight + lineHeight / 2);
}

inline void HexEditFixture::Place(int address, Mode mode)
{
    view->core.caretAddress = address;
    view->core.editMode = mode;
    view->core.RepositionCaret(address);
}

inline void HexEditFixture::Select(int start, int end)
{
    view->core.selStart = start;
    view->core.selEnd = end;
}

inline void HexEditFixture::Flush()
{
    QCoreApplication::processEvents();
}

inline int HexEditFixture::CountPixels(const QImage& image, const QRect& cell, const QColor& colour) const
{
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                ++count;
        }
    }
    return count;
}

// What the view shows, without the caret.
inline QImage HexEditFixture::Picture()
{
    view->clearFocus();
    Flush();
    return view->viewport()->grab().toImage();
}

// One turn of the wheel over the view, in eighths of a degree (a notch is 120).
inline void HexEditFixture::Wheel(int delta)
{
    const QPoint at(50, 50);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

// The column spans of a row of a picture that hold ink (anything not white), spans closer than `join` pixels
// taken together.
inline QList<QPair<int, int>> InkSpans(const QImage& image, int top, int height, int join)
{
    QList<QPair<int, int>> spans;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = top; y < top + height && !ink; ++y)
            ink = image.pixelColor(x, y).rgb() != QColor(Qt::white).rgb();
        if (!ink)
            continue;
        if (!spans.isEmpty() && x - spans.last().second <= join)
            spans.last().second = x;
        else
            spans.append({x, x});
    }
    return spans;
}

} // namespace corvane
