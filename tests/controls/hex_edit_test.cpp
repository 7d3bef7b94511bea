// Tests of the hex view control: layout, caret placement by mouse and keys, selections, editing and the
// clipboard. Run on the offscreen platform; the view is shown so that its paints (which compute the layout)
// really happen.

#include "controls/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <algorithm>
#include <memory>

namespace corvane {

using Mode = HexEdit::EditMode;

// Drives a HexEdit with simulated keys, clicks, drags, wheel turns and clipboard contents, then
// compares the view's own fields, its bytes or its painted pixels with expected values. A typical
// test calls Load, which shows a fresh view and waits for the paint that computes the layout, then
// Place and perhaps Select to write a starting caret and selection straight into the view, then
// sends the events. Slots ending in _data supply the rows for the slot of the same name, and Qt
// Test runs cleanup after each row, so no view outlives its row. Expected positions are counted in
// character cells of charWidth by lineHeight, which Load measures.
class HexEditTest : public QObject {
    Q_OBJECT

private:
    // The view under test. Load makes a new one, replacing any earlier one, and cleanup destroys
    // it; the focus test builds its own widgets and leaves this null.
    std::unique_ptr<HexEdit> view;
    // The cell size in whole pixels, measured from the view's font and not copied from its layout,
    // so that expected positions are worked out independently. Both are 0 until Load has run.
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

private slots:
    void cleanup();

    void layout_data();
    void layout();
    void resizingKeepsLinesPerPageUntilTheBufferChanges();
    void setDataCopiesAndResets();
    void nothingHappensWithoutData();
    void focusCreatesAndDestroysTheCaret();

    void click_data();
    void click();
    void keys_data();
    void keys();
    void scrollBarCarriesTheCaret();

    void shiftSelection_data();
    void shiftSelection();
    void shiftClickExtendsFromTheCaret();
    void dragSelectsAndScrollsPastTheBottom();

    void typing_data();
    void typing();
    void backspace_data();
    void backspace();
    void editingAtOrPastTheEnd_data();
    void editingAtOrPastTheEnd();
    void insertKey_data();
    void insertKey();
    void clearAndCut_data();
    void clearAndCut();
    void copy_data();
    void copy();
    void paste_data();
    void paste();
    void selectAllThenDeleteLeavesAnEmptyBuffer();
    void readOnlyViewChangesNothing();

    void selectionIsHighlightedOnlyInItsColumn();
    void fontIsASixteenPixelCell();
    void hexColumnPixelsDoNotDependOnTheSelection_data();
    void hexColumnPixelsDoNotDependOnTheSelection();
    void clickOnEachPaintedByteLandsOnIt_data();
    void clickOnEachPaintedByteLandsOnIt();
    void wheelScrollsThreeRowsANotch();
};

// ---------------------------------------------------------------------------------------------------------
// Helpers

bool HexEditTest::Load(const QByteArray& bytes, int rows, int fontPixels)
{
    // A new view for every load, so that caret, selection and scroll position start from the
    // constructor's values.
    view = std::make_unique<HexEdit>();
    // The size has to be set before the metrics are taken and before the first paint, or the cell
    // measured here and the one the view lays out with would differ.
    if (fontPixels > 0)
        view->font.setPixelSize(fontPixels);
    const QFontMetrics metrics(view->font);
    charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    lineHeight = metrics.height();
    // A first, generous size: 80 cells leave room to the right of the last character cell, 72, so
    // a test can also click past the characters.
    view->resize(80 * charWidth, rows * lineHeight + 80);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return false;
    // The extra half row makes a partly visible row at the bottom, which the drag and page tests
    // count on. With 16-pixel rows, 10 rows want 168 pixels.
    const int wanted = rows * lineHeight + lineHeight / 2;
    // The viewport is smaller than the view by whatever the frame takes, so the view grows or
    // shrinks by the viewport's difference from the wanted height. A view of 240 with a viewport
    // of 238 goes to 240 + 168 - 238 = 170.
    view->resize(view->width(), view->height() + wanted - view->viewport()->height());
    QCoreApplication::processEvents();
    // A window system may refuse the size; every row count expected later would then be wrong, so
    // the load fails here.
    if (view->viewport()->height() != wanted)
        return false;
    view->SetData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::int32_t>(bytes.size()));
    // The layout is computed while painting, so the pending paint must run before a test reads
    // columns, rows per page or the scroll bar.
    Flush();
    // Succeeds only if that paint really laid the view out and arrived at the same cell as the one
    // measured above; otherwise the pixel positions in the tests would mean nothing.
    return !view->layoutDirty && view->lineHeight == lineHeight && view->charWidth == charWidth;
}

// Each byte holds its own index, so a missing, moved or inserted byte shows at once in a
// comparison. Values wrap after 255: index 256 is 00 again.
QByteArray HexEditTest::Counting(int count)
{
    QByteArray bytes(count, '\0');
    for (int index = 0; index < count; ++index)
        bytes[index] = static_cast<char>(index & 0xFF);
    return bytes;
}

QByteArray HexEditTest::Shown() const
{
    // Makes a deep copy, so the result stays valid when a later edit changes the view's buffer.
    // The length is passed because the bytes may contain zeros.
    return QByteArray(reinterpret_cast<const char*>(view->Bytes()), view->Length());
}

// The middle of a cell keeps a click away from cell borders, where a rounding of one pixel would
// pick the neighbour. Row 0 is the top visible row, not the first row of the buffer.
QPoint HexEditTest::CellCentre(int cell, int row) const
{
    return QPoint(cell * charWidth + charWidth / 2, row * lineHeight + lineHeight / 2);
}

// Sets the caret without any event, so it can also stand where the arrow keys would not take it,
// such as past the end. The selection is left as it was.
void HexEditTest::Place(int address, Mode mode)
{
    view->caretAddress = address;
    view->editMode = mode;
    view->RepositionCaret(address);
}

// Writes the range only; nothing is repainted and the caret does not move. The bytes meant run
// from the smaller value up to but not including the larger: 4, 9 and 9, 4 both mean bytes 4 to 8,
// the second selected backwards. A start of -1 means no selection.
void HexEditTest::Select(int start, int end)
{
    view->selStart = start;
    view->selEnd = end;
}

void HexEditTest::Flush()
{
    QCoreApplication::processEvents();
}

int HexEditTest::CountPixels(const QImage& image, const QRect& cell, const QColor& colour) const
{
    int count = 0;
    // QRect's bottom and right are the last row and column inside the rectangle, hence the
    // inclusive loops. The rectangle must lie within the image.
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            // Only exact matches count, so the blended edges of antialiased digits belong to
            // neither the highlight nor the background.
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                ++count;
        }
    }
    return count;
}

// What the view shows, without the caret.
QImage HexEditTest::Picture()
{
    // Losing the focus destroys the caret, which would otherwise make two pictures of the same
    // bytes differ. A test that needs the focus afterwards must give it back.
    view->clearFocus();
    Flush();
    return view->viewport()->grab().toImage();
}

// One turn of the wheel over the view, in eighths of a degree (a notch is 120).
void HexEditTest::Wheel(int delta)
{
    const QPoint at(50, 50);
    // The pixel delta is left null, so the view has only the angle to go by. A negative delta
    // turns towards the end of the bytes.
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // Sent directly and not posted, so the scrolling is done when this returns and the event can
    // live on the stack.
    QApplication::sendEvent(view->viewport(), &event);
}

// The column spans of a row of a picture that hold ink (anything not white), spans closer than `join` pixels
// taken together.
static QList<QPair<int, int>> InkSpans(const QImage& image, int top, int height, int join)
{
    QList<QPair<int, int>> spans;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        // One inked pixel settles the column, so the scan down stops there.
        for (int y = top; y < top + height && !ink; ++y)
            ink = image.pixelColor(x, y).rgb() != QColor(Qt::white).rgb();
        if (!ink)
            continue;
        // With a join of 4, ink ending in column 10 is extended by ink in column 14 but not by ink
        // in column 15, which begins a new span. Both ends of a span are inked columns.
        if (!spans.isEmpty() && x - spans.last().second <= join)
            spans.last().second = x;
        else
            spans.append({x, x});
    }
    return spans;
}

void HexEditTest::cleanup()
{
    // Runs after every test function and every data row, also when a comparison has failed and
    // left the function early.
    view.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

void HexEditTest::layout_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("linesPerPage");
    QTest::addColumn<bool>("fitsWithPartialRow");
    QTest::addColumn<bool>("barEnabled");
    // (40 + 8) / 16 = 3 rows, plus one because the last row is partial.
    QTest::newRow("40 bytes") << 40 << 4 << true << false;
    // (32 + 8) / 16 = 2, and with a remainder of 0 there is no partial row to add.
    QTest::newRow("32 bytes") << 32 << 2 << false << false;
    // The rounding does not reach the next row here: (36 + 8) / 16 = 2, plus one for the partial
    // row gives 3, where 40 bytes give 4.
    QTest::newRow("36 bytes") << 36 << 3 << true << false;
    // 1000 bytes need 63 rows, so the page is limited by the 10 whole rows Load leaves room for,
    // and this is the one case with an enabled scroll bar.
    QTest::newRow("more than a page") << 1000 << 10 << false << true;
}

void HexEditTest::layout()
{
    QFETCH(int, length);
    QVERIFY(Load(Counting(length)));
    QFETCH(int, linesPerPage);
    QFETCH(bool, fitsWithPartialRow);
    QFETCH(bool, barEnabled);
    QCOMPARE(view->linesPerPage, linesPerPage);
    QCOMPARE(view->fitsWithPartialRow, fitsWithPartialRow);
    // Eight address digits and a blank come before the hex column. Its 16 bytes take three cells
    // each, so the characters begin at 9 + 48 = 57.
    QCOMPARE(view->hexColumnX, 9 * charWidth);
    QCOMPARE(view->charColumnX, 57 * charWidth);
    QCOMPARE(view->addressColumnX, 0);
    QCOMPARE(view->verticalScrollBar()->isEnabled(), barEnabled);
    QCOMPARE(view->verticalScrollBar()->pageStep(), linesPerPage);
}

void HexEditTest::resizingKeepsLinesPerPageUntilTheBufferChanges()
{
    QVERIFY(Load(Counting(1000)));
    QCOMPARE(view->linesPerPage, 10);
    // Room for 5 whole rows and a half is left.
    view->resize(view->width(), view->height() - 5 * lineHeight);
    Flush();
    // Forces a paint at the new size. The count stays at 10, which shows that a paint alone does
    // not lay out again.
    view->viewport()->repaint();
    QCOMPARE(view->linesPerPage, 10);
    QTest::keyClick(view.get(), Qt::Key_Insert); // one more byte: the next paint lays out again
    Flush();
    view->viewport()->repaint();
    QCOMPARE(view->Length(), 1001);
    // The insertion marked the layout as out of date, so this paint counted the rows of the
    // smaller viewport.
    QCOMPARE(view->linesPerPage, 5);
}

void HexEditTest::setDataCopiesAndResets()
{
    QVERIFY(Load(Counting(40)));
    // Caret, column and selection all get values other than the initial ones, so the comparisons
    // below show that SetData really resets them.
    Place(20, Mode::Character);
    Select(3, 7);
    QByteArray source = Counting(20);
    view->SetData(reinterpret_cast<const std::uint8_t*>(source.constData()), 20);
    // Overwrites the caller's bytes after the call: a view that had kept the pointer would now
    // show 55s.
    source.fill('\x55');
    QCOMPARE(Shown(), Counting(20));
    QCOMPARE(view->caretAddress, 0);
    QCOMPARE(view->editMode, Mode::HexHigh);
    QCOMPARE(view->topIndex, 0);
    QCOMPARE(view->selStart, -1);
    QCOMPARE(view->selEnd, -1);
}

void HexEditTest::nothingHappensWithoutData()
{
    // Load is not used because it always hands bytes to the view. A view that never got any
    // differs from one whose bytes were all deleted, for which HasData stays true.
    view = std::make_unique<HexEdit>();
    view->resize(600, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // From here every way in is tried: typing, editing keys, the clipboard, the mouse and the
    // scroll bar. None may create a buffer or move the caret.
    QTest::keyClicks(view.get(), "a1");
    QTest::keyClick(view.get(), Qt::Key_Insert);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(200, 10));
    view->SelectAll();
    view->Paste();
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QVERIFY(!view->HasData());
    QCOMPARE(view->Length(), 0);
    QCOMPARE(view->caretAddress, 0);
    QCOMPARE(view->selStart, -1);
    QCOMPARE(view->topIndex, 0);
    const QImage image = view->viewport()->grab().toImage();
    // Without data not even an address is painted, so the whole viewport is plain white.
    QCOMPARE(CountPixels(image, image.rect(), Qt::white), image.width() * image.height());
}

void HexEditTest::focusCreatesAndDestroysTheCaret()
{
    // A second widget is needed to take the focus away from the view. Both children belong to the
    // window and are deleted with it.
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* hex = new HexEdit(&window);
    line->setGeometry(0, 0, 200, 30);
    hex->setGeometry(0, 40, 80 * 12, 300);
    window.resize(80 * 12, 360);
    window.show();
    window.activateWindow();
    // Only an active window gives its widgets the focus, so the focus checks below would fail
    // without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());

    // Without bytes a click still takes the focus, but there is no caret.
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, QPoint(100, 10));
    QVERIFY(hex->hasFocus());
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::None);

    const QByteArray bytes = Counting(40);
    hex->SetData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 40);
    // Moves from the high to the low digit of byte 0, so the position stored below is not the one
    // a freshly reset caret would have.
    QTest::keyClick(hex, Qt::Key_Right);
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::Edit);
    QVERIFY(hex->caretShown);
    const QPoint placed = hex->caretPos;

    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    // The caret is destroyed, not just hidden: its shape goes back to None as well.
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::None);
    QVERIFY(!hex->caretShown);

    hex->setFocus();
    QTRY_VERIFY(hex->hasFocus());
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::Edit);
    QVERIFY(hex->caretShown);
    // The position comes from the caret's address and column, which survive the loss of focus, so
    // the new caret stands where the old one did.
    QCOMPARE(hex->caretPos, placed);

    // Tab stays in the view and moves between its columns.
    QTest::keyClick(hex, Qt::Key_Tab);
    QVERIFY(hex->hasFocus());
    QCOMPARE(hex->editMode, Mode::Character);
}

// ---------------------------------------------------------------------------------------------------------
// Caret placement

void HexEditTest::click_data()
{
    QTest::addColumn<int>("cell"); // character cell from the left edge, counted from 0
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("caretCell"); // -1: the click hit no byte
    // The caret starts on byte 5, HexHigh. Address digits are cells 0-7, the hex column starts at cell 9 and
    // the character column at cell 57.
    QTest::newRow("address digits") << 3 << 1 << 16 << Mode::Address << 0;
    // A byte takes three cells from cell 9 on: high digit, low digit, blank. Byte n of a row
    // therefore has its digits at 9 + 3n and 10 + 3n.
    QTest::newRow("first hex digit") << 9 << 0 << 0 << Mode::HexHigh << 9;
    QTest::newRow("second hex digit") << 10 << 0 << 0 << Mode::HexLow << 10;
    // The blank counts towards the byte that follows it, so the caret goes to byte 1's high digit
    // at 9 + 3 = 12.
    QTest::newRow("blank after a byte") << 11 << 0 << 1 << Mode::HexHigh << 12;
    QTest::newRow("low digit of a row's last byte") << 55 << 1 << 31 << Mode::HexLow << 55;
    // The address in this column is the row's first address plus the cell minus 56, so cell 57 in
    // row 0 gives 1. The caret is drawn at the left edge of the cell after the one clicked.
    QTest::newRow("character of byte 0 gives byte 1") << 57 << 0 << 1 << Mode::Character << 58;
    // 72 - 56 = 16, an address that belongs to row 1, yet the caret is drawn in the clicked row,
    // behind its last character.
    QTest::newRow("last character gives next row") << 72 << 0 << 16 << Mode::Character << 73;
    QTest::newRow("blank before the characters") << 56 << 1 << 16 << Mode::Character << 57;
    QTest::newRow("past the characters") << 74 << 0 << 5 << Mode::HexHigh << -1;
    // 40 bytes fill rows 0 to 2, so row 3 holds nothing to hit and the caret stays on byte 5.
    QTest::newRow("below the last row") << 20 << 3 << 5 << Mode::HexHigh << -1;
    // (45 - 9) / 3 = 12, so the address is 32 + 12 = 44 although the bytes end at 39. A row that
    // has bytes accepts clicks over its whole width.
    QTest::newRow("past the end in the last row") << 45 << 2 << 44 << Mode::HexHigh << 45;
}

void HexEditTest::click()
{
    QFETCH(int, cell);
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(Mode, mode);
    QFETCH(int, caretCell);
    QVERIFY(Load(Counting(40)));
    Place(5, Mode::HexHigh);
    // Kept for the clicks that hit nothing: those must leave the drawn caret where it was, not
    // only the address.
    const QPoint before = view->caretPos;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(cell, row));
    QCOMPARE(view->caretAddress, address);
    QCOMPARE(view->editMode, mode);
    if (caretCell >= 0) {
        // The row comes from the click and not from the address; the two differ when the last
        // character of a row is clicked.
        QCOMPARE(view->caretPos, QPoint(caretCell * charWidth, row * lineHeight));
    } else {
        QCOMPARE(view->caretPos, before);
    }
    QCOMPARE(view->selStart, -1);
}

void HexEditTest::keys_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("start");
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<int>("address");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("top");

    // Packs the presses into an event list, so that a data row can carry a whole key sequence and
    // keys can replay it on the view.
    auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses) {
        QTestEventList events;
        for (const auto& [key, modifiers] : presses)
            events.addKeyClick(key, modifiers);
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

    QTest::newRow("right to the low digit")
        << 40 << 0 << Mode::HexHigh << keys({{Qt::Key_Right, none}}) << 0 << Mode::HexLow << 0;
    QTest::newRow("right twice to the next byte")
        << 40 << 0 << Mode::HexHigh << keys({{Qt::Key_Right, none}, {Qt::Key_Right, none}}) << 1 << Mode::HexHigh << 0;
    QTest::newRow("left back to the low digit")
        << 40 << 1 << Mode::HexHigh << keys({{Qt::Key_Left, none}}) << 0 << Mode::HexLow << 0;
    QTest::newRow("left to the high digit")
        << 40 << 1 << Mode::HexLow << keys({{Qt::Key_Left, none}}) << 1 << Mode::HexHigh << 0;
    // The step would lead to byte 40. Only the address is taken back to 39; the digit has already
    // changed to the high one.
    QTest::newRow("right from the last low digit stays")
        << 40 << 39 << Mode::HexLow << keys({{Qt::Key_Right, none}}) << 39 << Mode::HexHigh << 0;
    // The mirror case: the address cannot go below 0, but the digit still changes, to the low one.
    QTest::newRow("left from byte 0 high digit")
        << 40 << 0 << Mode::HexHigh << keys({{Qt::Key_Left, none}}) << 0 << Mode::HexLow << 0;
    QTest::newRow("right in the characters")
        << 40 << 5 << Mode::Character << keys({{Qt::Key_Right, none}}) << 6 << Mode::Character << 0;
    QTest::newRow("down a row") << 40 << 5 << Mode::HexLow << keys({{Qt::Key_Down, none}}) << 21 << Mode::HexLow << 0;
    // 30 + 16 = 46 is past the last byte, and the move is undone as a whole instead of stopping at
    // byte 39.
    QTest::newRow("down past the end is taken back")
        << 40 << 30 << Mode::HexHigh << keys({{Qt::Key_Down, none}}) << 30 << Mode::HexHigh << 0;
    // Unlike a move down, this one is cut short: 5 - 16 is negative, so the caret goes to 0 and
    // changes its place within the row.
    QTest::newRow("up from the first row stops at 0")
        << 40 << 5 << Mode::Character << keys({{Qt::Key_Up, none}}) << 0 << Mode::Character << 0;
    QTest::newRow("arrows do nothing on an address")
        << 40 << 16 << Mode::Address << keys({{Qt::Key_Right, none}, {Qt::Key_Down, none}}) << 16 << Mode::Address << 0;
    QTest::newRow("home") << 40 << 21 << Mode::HexLow << keys({{Qt::Key_Home, none}}) << 16 << Mode::HexLow << 0;
    QTest::newRow("end") << 40 << 17 << Mode::HexHigh << keys({{Qt::Key_End, none}}) << 31 << Mode::HexHigh << 0;
    // The row would end at 47, so the key stops at the last byte, 39.
    QTest::newRow("end of the short last row")
        << 40 << 33 << Mode::Character << keys({{Qt::Key_End, none}}) << 39 << Mode::Character << 0;
    QTest::newRow("ctrl+end when all fits")
        << 40 << 0 << Mode::HexHigh << keys({{Qt::Key_End, ctrl}}) << 39 << Mode::HexHigh << 0;
    // (1000 + 8) / 16 - 10 = 53 rows down.
    QTest::newRow("ctrl+end of a long buffer")
        << 1000 << 0 << Mode::HexHigh << keys({{Qt::Key_End, ctrl}}) << 999 << Mode::HexHigh << 53 * 16;
    // Ctrl+End first scrolls to 848, so the final 0 shows that Ctrl+Home scrolls back too. The
    // digit is kept throughout.
    QTest::newRow("ctrl+home") << 1000 << 0 << Mode::HexLow << keys({{Qt::Key_End, ctrl}, {Qt::Key_Home, ctrl}}) << 0
                               << Mode::HexLow << 0;
    // The page goes down ten rows, then the caret, left above the view, brings it back by one.
    QTest::newRow("page down leaves the caret address")
        << 1000 << 3 << Mode::HexHigh << keys({{Qt::Key_PageDown, none}}) << 3 << Mode::HexHigh << 144;
    // Page down leaves the top at 144; a page of 160 bytes up from there would be negative and
    // stops at 0.
    QTest::newRow("page down then up") << 1000 << 3 << Mode::HexHigh
                                       << keys({{Qt::Key_PageDown, none}, {Qt::Key_PageUp, none}}) << 3 << Mode::HexHigh
                                       << 0;
    // Byte 150 is in row 9, the last whole row of ten. Byte 166 is in row 10, so the top moves by
    // one row of 16 bytes.
    QTest::newRow("down from the bottom row scrolls one row")
        << 1000 << 150 << Mode::Character << keys({{Qt::Key_Down, none}}) << 166 << Mode::Character << 16;
    QTest::newRow("tab from hex to characters")
        << 40 << 5 << Mode::HexLow << keys({{Qt::Key_Tab, none}}) << 5 << Mode::Character << 0;
    // The character column has no digits to remember, so the way back always lands on the high
    // digit, even if Tab left from the low one.
    QTest::newRow("tab from characters to hex")
        << 40 << 5 << Mode::Character << keys({{Qt::Key_Tab, none}}) << 5 << Mode::HexHigh << 0;
    QTest::newRow("tab from an address") << 40 << 16 << Mode::Address << keys({{Qt::Key_Tab, none}}) << 16
                                         << Mode::HexHigh << 0;
}

void HexEditTest::keys()
{
    QFETCH(int, length);
    QFETCH(int, start);
    QFETCH(Mode, startMode);
    QFETCH(QTestEventList, events);
    QFETCH(int, address);
    QFETCH(Mode, mode);
    QFETCH(int, top);
    QVERIFY(Load(Counting(length)));
    Place(start, startMode);
    events.simulate(view.get());
    QCOMPARE(view->caretAddress, address);
    QCOMPARE(view->editMode, mode);
    QCOMPARE(view->topIndex, top);
    // Whatever the keys did on the way, the flag must be clear again at the end, and moving the
    // caret must not have changed a byte.
    QCOMPARE(view->holdCaretAddress, false);
    QCOMPARE(Shown(), Counting(length));
}

void HexEditTest::scrollBarCarriesTheCaret()
{
    QVERIFY(Load(Counting(1000)));
    Place(3, Mode::HexHigh);
    QScrollBar* bar = view->verticalScrollBar();
    // The bar counts rows while topIndex and caretAddress count bytes, so each step of the bar is
    // worth 16: one row takes the caret from 3 to 19.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(view->topIndex, 16);
    QCOMPARE(view->caretAddress, 19);
    QCOMPARE(bar->value(), 1);
    // A page is 10 rows: the top goes to 16 + 160 = 176 and the bar to 1 + 10 = 11.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(view->topIndex, 176);
    QCOMPARE(view->caretAddress, 179);
    QCOMPARE(bar->value(), 11);
    bar->setSliderPosition(5); // the thumb dragged to row 5
    QCOMPARE(view->topIndex, 80);
    QCOMPARE(view->caretAddress, 83);
    bar->triggerAction(QAbstractSlider::SliderToMaximum); // "bottom" does not scroll
    QCOMPARE(view->topIndex, 80);
    QCOMPARE(bar->value(), 5);
    // The caret keeps its place on the screen: row 0, byte 3's high digit.
    QCOMPARE(view->caretPos, QPoint(view->hexColumnX + 9 * charWidth, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Selections

void HexEditTest::shiftSelection_data()
{
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("address");

    auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses) {
        QTestEventList events;
        for (const auto& [key, modifiers] : presses)
            events.addKeyClick(key, modifiers);
        return events;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The caret starts on byte 5.
    QTest::newRow("shift+right takes the byte under the caret")
        << Mode::HexHigh << keys({{Qt::Key_Right, shift}}) << 5 << 6 << 5;
    // The steps are 5 low, 6 high, 6 low. The end lies one past the caret's byte, so bytes 5 and 6
    // are selected.
    QTest::newRow("shift+right over three digits")
        << Mode::HexHigh << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << 5 << 7
        << 6;
    // selEnd below selStart marks a backward selection; 5 to 4 covers byte 4 alone.
    QTest::newRow("shift+left selects backwards") << Mode::HexHigh << keys({{Qt::Key_Left, shift}}) << 5 << 4 << 4;
    QTest::newRow("shift+down") << Mode::HexHigh << keys({{Qt::Key_Down, shift}}) << 5 << 22 << 21;
    QTest::newRow("shift+end") << Mode::HexLow << keys({{Qt::Key_End, shift}}) << 5 << 15 << 15;
    // This column adds no extra byte: the caret stands between characters, so selEnd equals its
    // address and bytes 5 and 6 are selected.
    QTest::newRow("shift+right in the characters")
        << Mode::Character << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << 5 << 7 << 7;
    // The first press leaves the caret on byte 5's low digit, so the second clears the selection
    // and goes on to byte 6.
    QTest::newRow("a plain arrow clears it")
        << Mode::HexHigh << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, Qt::NoModifier}}) << -1 << -1 << 6;
    QTest::newRow("tab leaves it") << Mode::HexHigh << keys({{Qt::Key_Right, shift}, {Qt::Key_Tab, Qt::NoModifier}})
                                   << 5 << 6 << 5;
}

void HexEditTest::shiftSelection()
{
    QFETCH(Mode, startMode);
    QFETCH(QTestEventList, events);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, address);
    QVERIFY(Load(Counting(40)));
    Place(5, startMode);
    events.simulate(view.get());
    QCOMPARE(view->selStart, selStart);
    QCOMPARE(view->selEnd, selEnd);
    QCOMPARE(view->caretAddress, address);
    QVERIFY(view->caretShown); // a keyboard selection keeps the caret on its moving end
}

void HexEditTest::shiftClickExtendsFromTheCaret()
{
    QVERIFY(Load(Counting(40)));
    Place(2, Mode::HexHigh);
    // The first digit of byte 7 is cell 9 + 3 * 7.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(30, 0));
    // In the hex column the clicked byte is included, so the end is 7 + 1. The start is the
    // address the caret had before the click.
    QCOMPARE(view->selStart, 2);
    QCOMPARE(view->selEnd, 8);
    QCOMPARE(view->caretAddress, 7);
    // A selection made with the mouse hides the caret, unlike one made with the keys.
    QVERIFY(!view->caretShown);
    // From the character column, without the extra byte (character of byte 3 means byte 4).
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(57 + 3, 1));
    // The new selection starts at the caret, now on byte 7, and not at the earlier start, 2. The
    // end is 16 + 60 - 56 = 20.
    QCOMPARE(view->selStart, 7);
    QCOMPARE(view->selEnd, 20);
    QCOMPARE(view->editMode, Mode::Character);
    // A plain click clears the selection and shows the caret again.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(12, 0));
    QCOMPARE(view->selStart, -1);
    QCOMPARE(view->selEnd, -1);
    QCOMPARE(view->caretAddress, 1);
    QVERIFY(view->caretShown);
}

void HexEditTest::dragSelectsAndScrollsPastTheBottom()
{
    QVERIFY(Load(Counting(1000)));
    QWidget* area = view->viewport();
    // The press only sets the caret, at byte (15 - 9) / 3 = 2; the moves that follow extend the
    // selection from there.
    QTest::mousePress(area, Qt::LeftButton, {}, CellCentre(15, 0)); // byte 2, high digit
    QTest::mouseMove(area, CellCentre(27, 0)); // byte 6
    QCOMPARE(view->selStart, 2);
    QCOMPARE(view->selEnd, 7);
    QCOMPARE(view->caretShape, HexEdit::CaretShape::None);
    // Below the client area: one row scrolled, the selection runs to the bottom row.
    QTest::mouseMove(area, QPoint(CellCentre(27, 0).x(), area->height() + 20));
    QCOMPARE(view->topIndex, 16);
    QCOMPARE(view->selStart, 2);
    // After the scroll the top is 16. The partly visible bottom row is row 10 of the view, so the
    // byte is 16 + 160 + 6 = 182 and the end one past it.
    QCOMPARE(view->selEnd, 16 + 10 * 16 + 6 + 1);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(CellCentre(27, 0).x(), area->height() + 20));
    // Releasing at the same place must neither scroll nor extend once more.
    QCOMPARE(view->selEnd, 183);
}

// ---------------------------------------------------------------------------------------------------------
// Typing and deleting

void HexEditTest::typing_data()
{
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("byte"); // the byte at index afterwards (it was index before)
    QTest::addColumn<int>("address");
    QTest::addColumn<Mode>("mode");
    // Only the high half changes: byte 0 becomes A0, and the caret goes to the low digit to take
    // the next one.
    QTest::newRow("lower-case a on the high digit") << Mode::HexHigh << 0 << "a" << 0 << 0xA0 << 0 << Mode::HexLow;
    // Byte 4 goes from 04 to 34 and then to 3F; the second digit completes it and moves the caret
    // on to byte 5.
    QTest::newRow("two digits fill a byte") << Mode::HexHigh << 4 << "3f" << 4 << 0x3F << 5 << Mode::HexHigh;
    QTest::newRow("low digit") << Mode::HexLow << 4 << "c" << 4 << 0x0C << 5 << Mode::HexHigh;
    // Only the lower-case letters a to f count as digits; a capital changes neither the byte nor
    // the caret.
    QTest::newRow("upper-case A is ignored") << Mode::HexHigh << 4 << "A" << 4 << 0x04 << 4 << Mode::HexHigh;
    QTest::newRow("not a digit") << Mode::HexLow << 4 << "g" << 4 << 0x04 << 4 << Mode::HexLow;
    QTest::newRow("character") << Mode::Character << 4 << "Z" << 4 << int('Z') << 5 << Mode::Character;
    // The character is stored, but there is no next byte to go to.
    QTest::newRow("character on the last byte stays there")
        << Mode::Character << 39 << "Z" << 39 << int('Z') << 39 << Mode::Character;
    QTest::newRow("nothing on an address") << Mode::Address << 16 << "5" << 16 << 16 << 16 << Mode::Address;
}

void HexEditTest::typing()
{
    QFETCH(Mode, startMode);
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(int, index);
    QFETCH(int, byte);
    QFETCH(int, address);
    QFETCH(Mode, mode);
    QVERIFY(Load(Counting(40)));
    Place(start, startMode);
    // The selection lies away from the caret on purpose: typing overwrites at the caret and must
    // not replace bytes 30 to 32.
    Select(30, 33);
    QTest::keyClicks(view.get(), typed);
    QByteArray expected = Counting(40);
    expected[index] = static_cast<char>(byte);
    QCOMPARE(Shown(), expected);
    QCOMPARE(view->caretAddress, address);
    QCOMPARE(view->editMode, mode);
    QCOMPARE(view->selStart, -1); // typing clears the selection even when it changes nothing
}

void HexEditTest::backspace_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("address");
    // Byte 4 goes and the caret follows to 4, so it still stands on the byte that was number 5.
    QTest::newRow("deletes the byte before the caret") << 5 << Counting(40).remove(4, 1) << 4;
    QTest::newRow("nothing at address 0") << 0 << Counting(40) << 0;
}

void HexEditTest::backspace()
{
    QFETCH(int, start);
    QFETCH(QByteArray, expected);
    QFETCH(int, address);
    QVERIFY(Load(Counting(40)));
    Place(start, Mode::HexHigh);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QCOMPARE(Shown(), expected);
    QCOMPARE(view->caretAddress, address);
}

// The caret can stand on the end of the bytes (after deleting the last one) or past it (a click in the
// empty part of the last row). Edits there touch no memory outside the buffer.
void HexEditTest::editingAtOrPastTheEnd_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<QByteArray>("expected");

    auto key = [](Qt::Key qtKey) {
        QTestEventList events;
        events.addKeyClick(qtKey);
        return events;
    };
    auto text = [](const QString& typed) {
        QTestEventList events;
        events.addKeyClicks(typed);
        return events;
    };
    const QByteArray all = Counting(40);
    QTest::newRow("hex digit at the end") << 40 << Mode::HexHigh << text("a") << all;
    QTest::newRow("character past the end") << 44 << Mode::Character << text("Z") << all;
    QTest::newRow("delete at the end") << 40 << Mode::HexHigh << key(Qt::Key_Delete) << all;
    QTest::newRow("delete past the end") << 44 << Mode::HexLow << key(Qt::Key_Delete) << all;
    QTest::newRow("backspace past the end") << 44 << Mode::HexHigh << key(Qt::Key_Backspace) << all;
    QTest::newRow("insert past the end") << 44 << Mode::HexHigh << key(Qt::Key_Insert) << all;
    // Address 40 is still next to the last byte, so Backspace and Insert work there. At 44 there
    // is a gap to the bytes, and the same keys do nothing.
    QTest::newRow("backspace at the end deletes the last byte")
        << 40 << Mode::HexHigh << key(Qt::Key_Backspace) << Counting(39);
    QTest::newRow("insert at the end appends")
        << 40 << Mode::HexHigh << key(Qt::Key_Insert) << Counting(40) + QByteArray(1, '\0');
}

void HexEditTest::editingAtOrPastTheEnd()
{
    QFETCH(int, start);
    QFETCH(Mode, startMode);
    QFETCH(QTestEventList, events);
    QFETCH(QByteArray, expected);
    QVERIFY(Load(Counting(40)));
    Place(start, startMode);
    events.simulate(view.get());
    QCOMPARE(Shown(), expected);
}

void HexEditTest::insertKey_data()
{
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("count");
    QTest::newRow("no selection: one byte") << -1 << -1 << 1;
    // The selection only supplies the number of bytes: 13 - 10 = 3 zeros.
    QTest::newRow("forward selection of 3 bytes") << 10 << 13 << 3;
    // 10 - 13 is negative and gives no count, so one byte is inserted as if nothing were selected.
    QTest::newRow("backward selection: one byte") << 13 << 10 << 1;
}

void HexEditTest::insertKey()
{
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, count);
    QVERIFY(Load(Counting(40)));
    Place(5, Mode::HexHigh);
    Select(selStart, selEnd);
    QTest::keyClick(view.get(), Qt::Key_Insert);
    // The zeros go in at the caret, not at the selection.
    QCOMPARE(Shown(), Counting(40).insert(5, QByteArray(count, '\0')));
    QCOMPARE(view->caretAddress, 5);
    QCOMPARE(view->selStart, -1);
    // Checked before pending events run, because the next paint would compute the layout and clear
    // the flag.
    QVERIFY(view->layoutDirty);
}

void HexEditTest::clearAndCut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("copies");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("address"); // caret afterwards (it starts on 20)
    // Clear moves the caret to the lower end of the deleted range, whichever way it was selected.
    QTest::newRow("clear forward") << "clear" << false << 4 << 9 << 4;
    QTest::newRow("clear backward") << "clear" << false << 9 << 4 << 4;
    QTest::newRow("delete key, backward") << "delete" << false << 9 << 4 << 4;
    // Cut removes the same five bytes but leaves the caret at its address, 20, which is still
    // inside the remaining 35 bytes.
    QTest::newRow("cut forward") << "cut" << true << 4 << 9 << 20;
    QTest::newRow("cut backward") << "cut" << true << 9 << 4 << 20;
    QTest::newRow("ctrl+x backward") << "ctrl+x" << true << 9 << 4 << 20;
}

void HexEditTest::clearAndCut()
{
    QFETCH(QString, operation);
    QFETCH(bool, copies);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, address);
    QVERIFY(Load(Counting(40)));
    // A known text on the clipboard shows whether the operation wrote to it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Place(20, Mode::HexHigh);
    Select(selStart, selEnd);
    if (operation == "clear")
        view->Clear();
    if (operation == "delete")
        QTest::keyClick(view.get(), Qt::Key_Delete);
    if (operation == "cut")
        view->Cut();
    if (operation == "ctrl+x")
        QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(Shown(), Counting(40).remove(4, 5));
    QCOMPARE(view->caretAddress, address);
    QCOMPARE(view->selStart, -1);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime != nullptr);
    if (copies) {
        // A cut offers the bytes twice: raw under the view's own type for pasting back, and as
        // text in the form of the caret's column, here hex digits.
        QCOMPARE(mime->data(HexEdit::kBinaryDataMimeType), Counting(9).mid(4));
        QCOMPARE(mime->data("text/plain"), QByteArray("04 05 06 07 08 "));
    } else {
        QCOMPARE(mime->text(), QStringLiteral("before")); // Clear leaves the clipboard alone
    }
}

// ---------------------------------------------------------------------------------------------------------
// Clipboard

void HexEditTest::copy_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<bool>("useKeys");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("text");
    // The bytes are 01 AB 41 00 7E 7F.
    QTest::newRow("hex column") << Mode::HexHigh << 0 << 2 << false << QByteArray("\x01\xAB", 2)
                                << QByteArray("01 AB ");
    // A backward selection is copied in address order, not in the order it was selected.
    QTest::newRow("hex column, backward, ctrl+c")
        << Mode::HexLow << 2 << 0 << true << QByteArray("\x01\xAB", 2) << QByteArray("01 AB ");
    QTest::newRow("character column") << Mode::Character << 2 << 4 << false << QByteArray("\x41\x00", 2)
                                      << QByteArray("A.");
    // Bytes that are not printable ASCII become dots in the text: AB, 00 and 7F do, while 41 and
    // 7E appear as A and ~. The raw form keeps all five values.
    QTest::newRow("character column, unprintables, ctrl+c")
        << Mode::Character << 1 << 6 << true << QByteArray("\xAB\x41\x00\x7E\x7F", 5) << QByteArray(".A.~.");
}

void HexEditTest::copy()
{
    QFETCH(Mode, mode);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(bool, useKeys);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, text);
    // The length is given because the 00 in the middle would otherwise end the array after three
    // bytes.
    const QByteArray bytes("\x01\xAB\x41\x00\x7E\x7F", 6);
    QVERIFY(Load(bytes));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Place(0, mode);
    Select(selStart, selEnd);
    if (useKeys) {
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    } else {
        view->Copy();
    }
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime != nullptr);
    QCOMPARE(mime->data(HexEdit::kBinaryDataMimeType), raw);
    QCOMPARE(mime->data("text/plain"), text);
    QCOMPARE(Shown(), bytes);
    QVERIFY(view->selStart != -1); // Copy keeps the selection
}

void HexEditTest::paste_data()
{
    // Null and not just empty: paste leaves a form off the clipboard only when its value is null.
    QTest::addColumn<QByteArray>("raw"); // null: no raw form on the clipboard
    QTest::addColumn<QString>("text"); // null: no text form
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<bool>("useKeys");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray four("\xAA\xBB\xCC\xDD", 4);
    // The bytes are 00 to 07 and the caret is on byte 2.
    QTest::newRow("raw bytes in HexLow go after the caret byte")
        << four << QString() << Mode::HexLow << -1 << -1 << false << QByteArray("\0\1\2\xAA\xBB\xCC\xDD\3\4\5\6\7", 12);
    QTest::newRow("raw bytes in HexHigh, ctrl+v")
        << four << QString() << Mode::HexHigh << -1 << -1 << true << QByteArray("\0\1\xAA\xBB\xCC\xDD\2\3\4\5\6\7", 12);
    QTest::newRow("raw form preferred over text") << QByteArray("\xEE", 1) << QStringLiteral("zz") << Mode::Character
                                                  << -1 << -1 << false << QByteArray("\0\1\xEE\2\3\4\5\6\7", 9);
    // The text is not read as hex: the characters 0 and A go in as the bytes 30 and 41. The
    // expected literal is split because the 0 would otherwise become part of the octal escape
    // before it.
    QTest::newRow("text inserted as it is")
        << QByteArray() << QStringLiteral("0A") << Mode::HexHigh << -1 << -1 << false
        << QByteArray("\0\1"
                      "0A"
                      "\2\3\4\5\6\7",
               10);
    // Bytes 1 and 2 are removed and the new ones go in at 1, the start of the selection, not at
    // the caret.
    QTest::newRow("over a selection") << four << QString() << Mode::HexHigh << 1 << 3 << false
                                      << QByteArray("\0\xAA\xBB\xCC\xDD\3\4\5\6\7", 10);
    // Bytes 2 to 5 go and EE takes their place at 2. The low digit's extra step does not apply
    // when a selection is replaced.
    QTest::newRow("over a longer backward selection")
        << QByteArray("\xEE", 1) << QString() << Mode::HexLow << 6 << 2 << true << QByteArray("\0\1\xEE\6\7", 5);
    QTest::newRow("nothing usable on the clipboard")
        << QByteArray() << QString() << Mode::HexHigh << -1 << -1 << false << QByteArray("\0\1\2\3\4\5\6\7", 8);
}

void HexEditTest::paste()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    QFETCH(Mode, mode);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(bool, useKeys);
    QFETCH(QByteArray, expected);
    QVERIFY(Load(Counting(8)));
    auto* mime = new QMimeData;
    if (!raw.isNull())
        mime->setData(HexEdit::kBinaryDataMimeType, raw);
    if (!text.isNull())
        mime->setText(text);
    // The clipboard takes ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    Place(2, mode);
    Select(selStart, selEnd);
    if (useKeys) {
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    } else {
        view->Paste();
    }
    QCOMPARE(Shown(), expected);
    // The caret keeps its address even when bytes were inserted in front of it.
    QCOMPARE(view->caretAddress, 2);
    QCOMPARE(view->selStart, -1);
}

void HexEditTest::selectAllThenDeleteLeavesAnEmptyBuffer()
{
    QVERIFY(Load(Counting(40)));
    Place(7, Mode::HexLow);
    view->SelectAll();
    QCOMPARE(view->selStart, 0);
    QCOMPARE(view->selEnd, 40);
    QCOMPARE(view->caretShape, HexEdit::CaretShape::None);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    // An empty buffer still counts as data, which is what lets the Insert key below start filling
    // it again.
    QVERIFY(view->HasData());
    QCOMPARE(view->Length(), 0);
    QCOMPARE(view->caretAddress, 0);
    // The empty buffer takes further keys without touching memory it does not have.
    QTest::keyClicks(view.get(), "a7");
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}) {
        QTest::keyClick(view.get(), key);
    }
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    // Lets the view lay out and paint with no bytes at all; the page then has (0 + 8) / 16 = 0
    // rows.
    Flush();
    QCOMPARE(view->Length(), 0);
    QCOMPARE(view->linesPerPage, 0);
    QTest::keyClick(view.get(), Qt::Key_Insert);
    QCOMPARE(Shown(), QByteArray(1, '\0'));
}

void HexEditTest::readOnlyViewChangesNothing()
{
    QVERIFY(Load(Counting(40)));
    view->SetReadOnly(true);
    Place(5, Mode::HexHigh);
    QTest::keyClicks(view.get(), "ab");
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Insert})
        QTest::keyClick(view.get(), key);
    // Text that could be pasted, so that an unchanged buffer is due to the read-only state and not
    // to an empty clipboard.
    QApplication::clipboard()->setText(QStringLiteral("xyz"));
    view->Paste();
    // Cut and Clear need a selection, or they would have nothing to remove in any case.
    Select(1, 3);
    view->Cut();
    view->Clear();
    QCOMPARE(Shown(), Counting(40));
    // Copying changes no byte and still works: bytes 1 and 2 arrive on the clipboard.
    view->Copy();
    QCOMPARE(QApplication::clipboard()->mimeData()->data(HexEdit::kBinaryDataMimeType), Counting(3).mid(1));
}

// ---------------------------------------------------------------------------------------------------------
// Painting

void HexEditTest::selectionIsHighlightedOnlyInItsColumn()
{
    QVERIFY(Load(Counting(40)));
    Place(1, Mode::HexHigh);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier); // bytes 1 and 2 selected
    QCOMPARE(view->selEnd, 3);
    const QColor highlight = view->palette().color(QPalette::Highlight);
    // The counts below could not tell the highlight from the background if the palette gave both
    // the same colour.
    QVERIFY(highlight.rgb() != QColor(Qt::white).rgb());
    const int cellArea = charWidth * lineHeight;
    // Three cells per byte, of which the two digits are looked at; byte 1 therefore starts 3 cells
    // into the column and byte 3 starts 9.
    const QRect hexByte1(view->hexColumnX + 3 * charWidth, 0, 2 * charWidth, lineHeight);
    const QRect hexByte3(view->hexColumnX + 9 * charWidth, 0, 2 * charWidth, lineHeight);
    const QRect charByte1(view->charColumnX + charWidth, 0, charWidth, lineHeight);

    QImage image = view->viewport()->grab().toImage();
    // The digits cover part of the highlight, so only a share is asked for: half a cell out of the
    // two cells of this rectangle.
    QVERIFY(CountPixels(image, hexByte1, highlight) > cellArea / 2);
    QCOMPARE(CountPixels(image, hexByte3, highlight), 0);
    QCOMPARE(CountPixels(image, charByte1, highlight), 0);
    // Starts at row 4, one row clear of the three rows that 40 bytes take.
    const QRect belowTheBytes(0, 4 * lineHeight, image.width(), image.height() - 4 * lineHeight);
    QCOMPARE(CountPixels(image, belowTheBytes, Qt::white), belowTheBytes.width() * belowTheBytes.height());

    QTest::keyClick(view.get(), Qt::Key_Tab); // the selection stays but is no longer shown
    QCOMPARE(view->selStart, 1);
    // The highlight follows the caret's column: the same range is now marked among the characters
    // and no longer among the hex digits.
    image = view->viewport()->grab().toImage();
    QCOMPARE(CountPixels(image, hexByte1, highlight), 0);
    QVERIFY(CountPixels(image, charByte1, highlight) > cellArea / 2);
}

// "Height 16" asks for a 16-pixel character cell, ascent and descent together, and a row is one cell high.
void HexEditTest::fontIsASixteenPixelCell()
{
    QVERIFY(Load(Counting(40)));
    const QFontMetrics metrics(view->font);
    QVERIFY2(metrics.height() <= 16, qPrintable(QString::number(metrics.height())));
    QFont larger = view->font;
    // One pixel above the size in use must overflow the cell, which proves that no larger size
    // would have fitted. QFontInfo gives the size of the font really found, not the one asked for.
    larger.setPixelSize(QFontInfo(view->font).pixelSize() + 1);
    QVERIFY2(QFontMetrics(larger).height() > 16, "the largest size that fits the cell is taken");
    QCOMPARE(view->lineHeight, metrics.height());
    // Columns are placed at multiples of the width of one digit, so every character has to be
    // equally wide.
    QVERIFY(QFontInfo(view->font).fixedPitch());
}

void HexEditTest::hexColumnPixelsDoNotDependOnTheSelection_data()
{
    QTest::addColumn<int>("fontPixels"); // 0: the view's own font
    QTest::newRow("default font") << 0;
    QTest::newRow("13 pixels") << 13;
    QTest::newRow("17 pixels") << 17;
}

// Rows without a selection are drawn whole, rows of a selection made in the hex column byte by byte: both on one
// grid, so the bytes outside the selection look the same either way.
void HexEditTest::hexColumnPixelsDoNotDependOnTheSelection()
{
    QFETCH(int, fontPixels);
    QVERIFY(Load(Counting(64), 10, fontPixels));
    if (fontPixels > 0) {
        // Cells are whole pixels wide, so such a font drifts off the grid if a row is drawn as one
        // string with the font's own advance: 7.8 pixels against a cell of 8 is 9.6 pixels off
        // after 48 characters. A font with a whole advance would not test this.
        const qreal advance = QFontMetricsF(view->font).horizontalAdvance(QLatin1Char('0'));
        QVERIFY2(advance != qRound(advance), "a font whose advance is a fraction of a pixel");
    }
    const QImage plain = Picture();
    Place(40, Mode::HexHigh);
    Select(40, 44); // in row 2
    const QImage selected = Picture();
    // Rows 0 and 1, which hold no selected byte; the selection is in row 2.
    const QRect firstRows(view->hexColumnX, 0, view->charColumnX - view->hexColumnX, 2 * lineHeight);
    // Two blank pictures would be equal as well, so there must be some ink to compare.
    QVERIFY(CountPixels(plain, firstRows, Qt::white) < firstRows.width() * firstRows.height());
    QVERIFY(selected.copy(firstRows) == plain.copy(firstRows));
    const QColor highlight = view->palette().color(QPalette::Highlight);
    // Byte 40 is the ninth of row 2, so it starts 8 * 3 = 24 cells into the column, and four bytes
    // are 12 cells wide. This proves that the second picture did contain a selection.
    const QRect selection(view->hexColumnX + 24 * charWidth, 2 * lineHeight, 12 * charWidth, lineHeight);
    QVERIFY(CountPixels(selected, selection, highlight) > 0);
}

void HexEditTest::clickOnEachPaintedByteLandsOnIt_data()
{
    hexColumnPixelsDoNotDependOnTheSelection_data();
}

// Where each byte's digits are painted is found in the picture; a click on the first digit lands on that byte's
// high digit, a click on the second on its low digit, and a click on its character on the next byte (the
// character column counts its cells from one).
void HexEditTest::clickOnEachPaintedByteLandsOnIt()
{
    QFETCH(int, fontPixels);
    // With 88 in every byte each digit is the same shape, so all hex spans are alike. The second
    // row gives the click on the last character of row 0, address 16, a byte to land on.
    QVERIFY(Load(QByteArray(32, '\x88'), 10, fontPixels));
    // Half a cell bridges the gap between the two digits of a byte but not the blank cell between
    // bytes, so each byte gives one span.
    const QList<QPair<int, int>> spans = InkSpans(Picture(), 0, lineHeight, charWidth / 2);
    QCOMPARE(spans.size(), 1 + 16 + 16); // the address, the bytes' digits, their characters
    for (int byte = 0; byte < 16; ++byte) {
        // Span 0 is the address, 1 to 16 are the digits and 17 to 32 the characters. A quarter in
        // from either end falls on one digit: a span from 10 to 24 is clicked at 13 and at 21.
        const auto [left, right] = spans.at(1 + byte);
        const struct {
            int x;
            int address;
            Mode mode;
        } clicks[] = {
            {left + (right - left) / 4, byte, Mode::HexHigh},
            {right - (right - left) / 4, byte, Mode::HexLow},
            {(spans.at(17 + byte).first + spans.at(17 + byte).second) / 2, byte + 1, Mode::Character},
        };
        for (const auto& click : clicks) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(click.x, lineHeight / 2));
            // Names the byte and pixel in the failure message, since one data row makes 48 clicks.
            const QString where = QString("byte %1 at x %2").arg(byte).arg(click.x);
            QVERIFY2(view->caretAddress == click.address, qPrintable(where));
            QVERIFY2(view->editMode == click.mode, qPrintable(where));
        }
    }
}

void HexEditTest::wheelScrollsThreeRowsANotch()
{
    // 10 rows shown; the last top row scrolled to is the first at or past 840. Half a notch is a row and a half.
    QVERIFY(Load(Counting(1000)));
    // The setting belongs to the whole application, so the old value is put back after the turns.
    const int desktopLines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(3);
    // The caret stays on byte 20 through all the turns, even when it is scrolled out of view,
    // whereas the scroll bar takes it along.
    Place(20, Mode::HexHigh);
    const struct {
        int delta;
        int topIndex;
    } turns[] = {
        {-120, 48},
        {-120, 96},
        {120, 48},
        {-60, 64},
        {-60, 96},
        {360, 0},
        {120, 0},
        {-4800, 848},
    };
    // The turns build on each other. From 48, half a notch leads to row 4.5 and shows row 4, at
    // 64; the next half adds the kept remainder and reaches row 6, at 96. Nine rows up from there
    // stop at 0, and the last turn, 120 rows down, stops at 848.
    for (const auto& turn : turns) {
        Wheel(turn.delta);
        QCOMPARE(view->topIndex, turn.topIndex);
        // The bar's last value is 62 - 10 = 52, so it stays one short of the view's last top row,
        // 848 / 16 = 53.
        QCOMPARE(view->verticalScrollBar()->value(),
            std::min(turn.topIndex / 16, 1000 / 16 - 10)); // a bar stops a page short
        QCOMPARE(view->caretAddress, 20);
    }
    QApplication::setWheelScrollLines(desktopLines);
}

} // namespace corvane

// Supplies main with an application object and runs the slots. As the class is declared in a
// source file, its moc output has to be included below, or its Q_OBJECT members would have no
// definitions.
QTEST_MAIN(corvane::HexEditTest)
#include "hex_edit_test.moc"
