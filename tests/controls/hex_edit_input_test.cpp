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
    // The caret starts on byte 5, HexHigh. Address digits are cells 0-7, the hex column starts at cell 9 and
    // the character column at cell 57.
    QTest::newRow("address digits") << 3 << 1 << 16 << Mode::Address << 0;
    QTest::newRow("first hex digit") << 9 << 0 << 0 << Mode::HexHigh << 9;
    QTest::newRow("second hex digit") << 10 << 0 << 0 << Mode::HexLow << 10;
    QTest::newRow("blank after a byte") << 11 << 0 << 1 << Mode::HexHigh << 12;
    QTest::newRow("low digit of a row's last byte") << 55 << 1 << 31 << Mode::HexLow << 55;
    QTest::newRow("character of byte 0 gives byte 1") << 57 << 0 << 1 << Mode::Character << 58;
    QTest::newRow("last character gives next row") << 72 << 0 << 16 << Mode::Character << 73;
    QTest::newRow("blank before the characters") << 56 << 1 << 16 << Mode::Character << 57;
    QTest::newRow("past the characters") << 74 << 0 << 5 << Mode::HexHigh << -1;
    QTest::newRow("below the last row") << 20 << 3 << 5 << Mode::HexHigh << -1;
    QTest::newRow("past the end in the last row") << 45 << 2 << 44 << Mode::HexHigh << 45;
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
    QTest::newRow("right from the last low digit stays")
        << 40 << 39 << Mode::HexLow << keys({{Qt::Key_Right, none}}) << 39 << Mode::HexHigh << 0;
    QTest::newRow("left from byte 0 high digit")
        << 40 << 0 << Mode::HexHigh << keys({{Qt::Key_Left, none}}) << 0 << Mode::HexLow << 0;
    QTest::newRow("right in the characters")
        << 40 << 5 << Mode::Character << keys({{Qt::Key_Right, none}}) << 6 << Mode::Character << 0;
    QTest::newRow("down a row") << 40 << 5 << Mode::HexLow << keys({{Qt::Key_Down, none}}) << 21 << Mode::HexLow << 0;
    QTest::newRow("down past the end is taken back")
        << 40 << 30 << Mode::HexHigh << keys({{Qt::Key_Down, none}}) << 30 << Mode::HexHigh << 0;
    QTest::newRow("up from the first row stops at 0")
        << 40 << 5 << Mode::Character << keys({{Qt::Key_Up, none}}) << 0 << Mode::Character << 0;
    QTest::newRow("arrows do nothing on an address")
        << 40 << 16 << Mode::Address << keys({{Qt::Key_Right, none}, {Qt::Key_Down, none}}) << 16 << Mode::Address << 0;
    QTest::newRow("home") << 40 << 21 << Mode::HexLow << keys({{Qt::Key_Home, none}}) << 16 << Mode::HexLow << 0;
    QTest::newRow("end") << 40 << 17 << Mode::HexHigh << keys({{Qt::Key_End, none}}) << 31 << Mode::HexHigh << 0;
    QTest::newRow("end of the short last row")
        << 40 << 33 << Mode::Character << keys({{Qt::Key_End, none}}) << 39 << Mode::Character << 0;
    QTest::newRow("ctrl+end when all fits")
        << 40 << 0 << Mode::HexHigh << keys({{Qt::Key_End, ctrl}}) << 39 << Mode::HexHigh << 0;
    // (1000 + 8) / 16 - 10 = 53 rows down.
    QTest::newRow("ctrl+end of a long buffer")
        << 1000 << 0 << Mode::HexHigh << keys({{Qt::Key_End, ctrl}}) << 999 << Mode::HexHigh << 53 * 16;
    QTest::newRow("ctrl+home") << 1000 << 0 << Mode::HexLow << keys({{Qt::Key_End, ctrl}, {Qt::Key_Home, ctrl}}) << 0
                               << Mode::HexLow << 0;
    // The page goes down ten rows, then the caret, left above the view, brings it back by one.
    QTest::newRow("page down leaves the caret address")
        << 1000 << 3 << Mode::HexHigh << keys({{Qt::Key_PageDown, none}}) << 3 << Mode::HexHigh << 144;
    QTest::newRow("page down then up") << 1000 << 3 << Mode::HexHigh
                                       << keys({{Qt::Key_PageDown, none}, {Qt::Key_PageUp, none}}) << 3 << Mode::HexHigh
                                       << 0;
    QTest::newRow("down from the bottom row scrolls one row")
        << 1000 << 150 << Mode::Character << keys({{Qt::Key_Down, none}}) << 166 << Mode::Character << 16;
    QTest::newRow("tab from hex to characters")
        << 40 << 5 << Mode::HexLow << keys({{Qt::Key_Tab, none}}) << 5 << Mode::Character << 0;
    QTest::newRow("tab from characters to hex")
        << 40 << 5 << Mode::Character << keys({{Qt::Key_Tab, none}}) << 5 << Mode::HexHigh << 0;
    QTest::newRow("tab from an address") << 40 << 16 << Mode::Address << keys({{Qt::Key_Tab, none}}) << 16
                                         << Mode::HexHigh << 0;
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
    QTest::newRow("shift+right over three digits")
        << Mode::HexHigh << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << 5 << 7
        << 6;
    QTest::newRow("shift+left selects backwards") << Mode::HexHigh << keys({{Qt::Key_Left, shift}}) << 5 << 4 << 4;
    QTest::newRow("shift+down") << Mode::HexHigh << keys({{Qt::Key_Down, shift}}) << 5 << 22 << 21;
    QTest::newRow("shift+end") << Mode::HexLow << keys({{Qt::Key_End, shift}}) << 5 << 15 << 15;
    QTest::newRow("shift+right in the characters")
        << Mode::Character << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << 5 << 7 << 7;
    QTest::newRow("a plain arrow clears it")
        << Mode::HexHigh << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, Qt::NoModifier}}) << -1 << -1 << 6;
    QTest::newRow("tab leaves it") << Mode::HexHigh << keys({{Qt::Key_Right, shift}, {Qt::Key_Tab, Qt::NoModifier}})
                                   << 5 << 6 << 5;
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
    // 40 counting bytes; the hex column starts at cell 9, three cells a byte.
    QTest::newRow("forwards to a high digit") << 15 << 0 << 27 << 1 << 22 << 0xF6;
    QTest::newRow("forwards to a low digit") << 15 << 0 << 28 << 1 << 22 << 0x1F;
    QTest::newRow("backwards to a high digit") << 27 << 1 << 24 << 0 << 5 << 0xF5;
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
