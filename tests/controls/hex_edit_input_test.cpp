// Tests of the hex view's keys and mouse: the caret placed by clicks, keys and the scroll bar, selections by
// Shift and dragging, and the wheel.

#include "tests/controls/hex_edit_fixture.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

namespace corvane {

class HexEditInputTest : public QObject, private HexEditFixture {
    Q_OBJECT

private slots:
    void cleanup();

    void click_data();
    void click();
    void keys_data();
    void keys();
    void scrollBarCarriesTheCaret();
    void shiftSelection_data();
    void shiftSelection();
    void shiftClickExtendsFromTheCaret();
    void dragSelectsAndScrollsPastTheBottom();
    void dragLeavesTheCaretWhereTypingEdits_data();
    void dragLeavesTheCaretWhereTypingEdits();
    void wheelScrollsThreeRowsANotch();
};

void HexEditInputTest::cleanup()
{
    view.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Caret placement

void HexEditInputTest::click_data()
{
    QTest::addColumn<int>("cell"); // character cell from the left edge, counted from 0
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("caretCell"); // -1: the click hit no byte
    for (const hex_view_cases::Click& c : hex_view_cases::kClicks)
        QTest::newRow(c.name) << c.cell << c.row << c.address << c.mode << c.caretCell;
}

void HexEditInputTest::click()
{
    QFETCH(int, cell);
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(Mode, mode);
    QFETCH(int, caretCell);
    QVERIFY(Load(Counting(40)));
    Place(5, Mode::HexHigh);
    const QPoint before = Pixels(view->core.caretPos);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(cell, row));
    QCOMPARE(view->core.caretAddress, address);
    QCOMPARE(view->core.editMode, mode);
    if (caretCell >= 0) {
        QCOMPARE(Pixels(view->core.caretPos), QPoint(caretCell * charWidth, row * lineHeight));
    } else {
        QCOMPARE(Pixels(view->core.caretPos), before);
    }
    QCOMPARE(view->core.selStart, -1);
}

void HexEditInputTest::keys_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("start");
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<int>("address");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("top");

    for (const hex_view_cases::Navigation& c : hex_view_cases::kNavigation) {
        QTest::newRow(c.name) << c.length << c.start << c.startMode << KeyPresses(c.presses) << c.address << c.mode
                              << c.top;
    }
}

void HexEditInputTest::keys()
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
    QCOMPARE(view->core.caretAddress, address);
    QCOMPARE(view->core.editMode, mode);
    QCOMPARE(view->core.topIndex, top);
    QCOMPARE(view->core.holdCaretAddress, false);
    QCOMPARE(Shown(), Counting(length));
}

void HexEditInputTest::scrollBarCarriesTheCaret()
{
    QVERIFY(Load(Counting(1000)));
    Place(3, Mode::HexHigh);
    QScrollBar* bar = view->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(view->core.topIndex, 16);
    QCOMPARE(view->core.caretAddress, 19);
    QCOMPARE(bar->value(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(view->core.topIndex, 176);
    QCOMPARE(view->core.caretAddress, 179);
    QCOMPARE(bar->value(), 11);
    bar->setSliderPosition(5); // the thumb dragged to row 5
    QCOMPARE(view->core.topIndex, 80);
    QCOMPARE(view->core.caretAddress, 83);
    bar->triggerAction(QAbstractSlider::SliderToMaximum); // "bottom" does not scroll
    QCOMPARE(view->core.topIndex, 80);
    QCOMPARE(bar->value(), 5);
    // The caret keeps its place on the screen: row 0, byte 3's high digit.
    QCOMPARE(Pixels(view->core.caretPos), QPoint(view->core.hexColumnX + 9 * charWidth, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Selections

void HexEditInputTest::shiftSelection_data()
{
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("address");

    // The caret starts on byte 5.
    for (const hex_view_cases::ShiftSelection& c : hex_view_cases::kShiftSelections)
        QTest::newRow(c.name) << c.startMode << KeyPresses(c.presses) << c.selStart << c.selEnd << c.address;
}

void HexEditInputTest::shiftSelection()
{
    QFETCH(Mode, startMode);
    QFETCH(QTestEventList, events);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, address);
    QVERIFY(Load(Counting(40)));
    Place(5, startMode);
    events.simulate(view.get());
    QCOMPARE(view->core.selStart, selStart);
    QCOMPARE(view->core.selEnd, selEnd);
    QCOMPARE(view->core.caretAddress, address);
    QVERIFY(view->caretShown); // a keyboard selection keeps the caret on its moving end
}

void HexEditInputTest::shiftClickExtendsFromTheCaret()
{
    QVERIFY(Load(Counting(40)));
    Place(2, Mode::HexHigh);
    // The first digit of byte 7 is cell 9 + 3 * 7.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(30, 0));
    QCOMPARE(view->core.selStart, 2);
    QCOMPARE(view->core.selEnd, 8);
    QCOMPARE(view->core.caretAddress, 7);
    QVERIFY(!view->caretShown);
    // From the character column, without the extra byte (character of byte 3 means byte 4).
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(57 + 3, 1));
    QCOMPARE(view->core.selStart, 7);
    QCOMPARE(view->core.selEnd, 20);
    QCOMPARE(view->core.editMode, Mode::Character);
    // A plain click clears the selection and shows the caret again.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(12, 0));
    QCOMPARE(view->core.selStart, -1);
    QCOMPARE(view->core.selEnd, -1);
    QCOMPARE(view->core.caretAddress, 1);
    QVERIFY(view->caretShown);
}

void HexEditInputTest::dragSelectsAndScrollsPastTheBottom()
{
    QVERIFY(Load(Counting(1000)));
    QWidget* area = view->viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, CellCentre(15, 0)); // byte 2, high digit
    QTest::mouseMove(area, CellCentre(27, 0)); // byte 6
    QCOMPARE(view->core.selStart, 2);
    QCOMPARE(view->core.selEnd, 7);
    QCOMPARE(view->caretShape, HexEdit::CaretShape::None);
    // Below the client area: one row scrolled, the selection runs to the bottom row.
    QTest::mouseMove(area, QPoint(CellCentre(27, 0).x(), area->height() + 20));
    QCOMPARE(view->core.topIndex, 16);
    QCOMPARE(view->core.selStart, 2);
    QCOMPARE(view->core.selEnd, 16 + 10 * 16 + 6 + 1);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(CellCentre(27, 0).x(), area->height() + 20));
    QCOMPARE(view->core.selEnd, 183);
}

// ---------------------------------------------------------------------------------------------------------
// The wheel

// After a drag the caret, once shown again, stands on the digit or character that the next key types into.
void HexEditInputTest::dragLeavesTheCaretWhereTypingEdits_data()
{
    QTest::addColumn<int>("fromCell");
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("toCell");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<int>("edited"); // the byte the typed "f" lands in
    QTest::addColumn<int>("value"); // and its value then
    for (const hex_view_cases::DragThenType& c : hex_view_cases::kDragsThenTyping)
        QTest::newRow(c.name) << c.fromCell << c.fromRow << c.toCell << c.toRow << c.edited << c.value;
}

void HexEditInputTest::dragLeavesTheCaretWhereTypingEdits()
{
    QFETCH(int, fromCell);
    QFETCH(int, fromRow);
    QFETCH(int, toCell);
    QFETCH(int, toRow);
    QFETCH(int, edited);
    QFETCH(int, value);
    QVERIFY(Load(Counting(40)));
    QWidget* area = view->viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, CellCentre(fromCell, fromRow));
    QTest::mouseMove(area, CellCentre(toCell, toRow));
    QTest::mouseRelease(area, Qt::LeftButton, {}, CellCentre(toCell, toRow));
    QVERIFY(view->core.selStart != -1);
    // An upper-case letter types nothing in the hex column but clears the selection, which shows the caret.
    QTest::keyClick(view.get(), 'A');
    QCOMPARE(view->core.selStart, -1);
    QVERIFY(view->caretShown);
    QCOMPARE(view->caretAt, QPoint(toCell * charWidth, toRow * lineHeight));
    QTest::keyClick(view.get(), 'f');
    QByteArray wanted = Counting(40);
    wanted[edited] = static_cast<char>(value);
    QCOMPARE(Shown(), wanted);
}

void HexEditInputTest::wheelScrollsThreeRowsANotch()
{
    // 10 rows shown; the last top row scrolled to is the first at or past 840. Half a notch is a row and a half.
    QVERIFY(Load(Counting(1000)));
    const int desktopLines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(3);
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
    for (const auto& turn : turns) {
        Wheel(turn.delta);
        QCOMPARE(view->core.topIndex, turn.topIndex);
        QCOMPARE(view->verticalScrollBar()->value(),
            std::min(turn.topIndex / 16, 1000 / 16 - 10)); // a bar stops a page short
        QCOMPARE(view->core.caretAddress, 20);
    }
    QApplication::setWheelScrollLines(desktopLines);
}

} // namespace corvane

QTEST_MAIN(corvane::HexEditInputTest)
#include "hex_edit_input_test.moc"
