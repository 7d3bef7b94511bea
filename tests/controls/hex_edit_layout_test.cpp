// Tests of the hex view's layout: rows per page, columns and scroll bar, new data, a view without data, and
// the caret that the focus creates.

#include "tests/controls/hex_edit_fixture.h"

#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

namespace corvane {

// Checks the values that a paint computes from buffer length and view height, and the state that
// SetData() and focus changes leave behind. Layout is lazy: an edit marks it dirty and the next
// paint renews it, so tests flush or repaint before they read it. Most use the fixture's view
// through Load(); the tests of an empty view and of focus build their own, since Load() always
// supplies bytes and shows the view alone.
class HexEditLayoutTest : public QObject, private HexEditFixture {
    Q_OBJECT

private slots:
    void cleanup();

    void layout_data();
    void layout();
    void resizingKeepsLinesPerPageUntilTheBufferChanges();
    void setDataCopiesAndResets();
    void nothingHappensWithoutData();
    void focusCreatesAndDestroysTheCaret();
};

void HexEditLayoutTest::cleanup()
{
    view.reset();
}

void HexEditLayoutTest::layout_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("linesPerPage");
    QTest::addColumn<bool>("fitsWithPartialRow");
    QTest::addColumn<bool>("barEnabled");
    // (40 + 8) / 16 = 3 rows, plus one because the last row is partial.
    QTest::newRow("40 bytes") << 40 << 4 << true << false;
    // (32 + 8) / 16 = 2 and the last row is full, so none is added. For 36 bytes, 44 / 16 = 2 plus
    // one partial row gives 3.
    QTest::newRow("32 bytes") << 32 << 2 << false << false;
    QTest::newRow("36 bytes") << 36 << 3 << true << false;
    // 1000 bytes need 63 rows, so the page is the 10 whole rows that Load() makes room for; the
    // half row below them does not count.
    QTest::newRow("more than a page") << 1000 << 10 << false << true;
}

void HexEditLayoutTest::layout()
{
    QFETCH(int, length);
    QVERIFY(Load(Counting(length)));
    QFETCH(int, linesPerPage);
    QFETCH(bool, fitsWithPartialRow);
    QFETCH(bool, barEnabled);
    QCOMPARE(view->core.linesPerPage, linesPerPage);
    QCOMPARE(view->core.fitsWithPartialRow, fitsWithPartialRow);
    QCOMPARE(view->core.hexColumnX, 9 * charWidth);
    // The hex column starts at cell 9 and gives each of its 16 bytes 3 cells: 9 + 16 * 3 = 57.
    QCOMPARE(view->core.charColumnX, 57 * charWidth);
    QCOMPARE(view->core.addressColumnX, 0);
    QCOMPARE(view->verticalScrollBar()->isEnabled(), barEnabled);
    QCOMPARE(view->verticalScrollBar()->pageStep(), linesPerPage);
}

void HexEditLayoutTest::resizingKeepsLinesPerPageUntilTheBufferChanges()
{
    QVERIFY(Load(Counting(1000)));
    QCOMPARE(view->core.linesPerPage, 10);
    // Ten and a half rows shrink to five and a half, which a new layout would count as 5.
    view->resize(view->width(), view->height() - 5 * lineHeight);
    Flush();
    // Forces a paint now, so the old value of 10 is seen to outlast a real paint and not just the
    // lack of one.
    view->viewport()->repaint();
    QCOMPARE(view->core.linesPerPage, 10);
    QTest::keyClick(view.get(), Qt::Key_Insert); // one more byte: the next paint lays out again
    Flush();
    view->viewport()->repaint();
    QCOMPARE(view->Length(), 1001);
    QCOMPARE(view->core.linesPerPage, 5);
}

void HexEditLayoutTest::setDataCopiesAndResets()
{
    QVERIFY(Load(Counting(40)));
    Place(20, Mode::Character);
    Select(3, 7);
    QByteArray source = Counting(20);
    view->SetData(reinterpret_cast<const std::uint8_t*>(source.constData()), 20);
    // Overwrites the caller's buffer after the call; a view that had kept the pointer would now
    // show 0x55 bytes.
    source.fill('\x55');
    QCOMPARE(Shown(), Counting(20));
    QCOMPARE(view->core.caretAddress, 0);
    QCOMPARE(view->core.editMode, Mode::HexHigh);
    QCOMPARE(view->core.topIndex, 0);
    QCOMPARE(view->core.selStart, -1);
    QCOMPARE(view->core.selEnd, -1);
}

void HexEditLayoutTest::nothingHappensWithoutData()
{
    view = std::make_unique<HexEdit>();
    view->resize(600, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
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
    QCOMPARE(view->core.caretAddress, 0);
    QCOMPARE(view->core.selStart, -1);
    QCOMPARE(view->core.topIndex, 0);
    const QImage image = view->viewport()->grab().toImage();
    // The picture is measured by its own size, as a grab has device pixels and can be larger than
    // the viewport's logical size.
    QCOMPARE(CountPixels(image, image.rect(), Qt::white), image.width() * image.height());
}

void HexEditLayoutTest::focusCreatesAndDestroysTheCaret()
{
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* hex = new HexEdit(&window);
    line->setGeometry(0, 0, 200, 30);
    hex->setGeometry(0, 40, 80 * 12, 300);
    window.resize(80 * 12, 360);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());

    // Without bytes a click still takes the focus, but there is no caret.
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, QPoint(100, 10));
    QVERIFY(hex->hasFocus());
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::None);

    const QByteArray bytes = Counting(40);
    hex->SetData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 40);
    // The view already had the focus when the bytes arrived, so no focus event announces them;
    // after this key the caret has to exist.
    QTest::keyClick(hex, Qt::Key_Right);
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::Edit);
    QVERIFY(hex->caretShown);
    // Kept to show that losing the focus destroys the caret but not its position.
    const QPoint placed = Pixels(hex->core.caretPos);

    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::None);
    QVERIFY(!hex->caretShown);

    hex->setFocus();
    QTRY_VERIFY(hex->hasFocus());
    QCOMPARE(hex->caretShape, HexEdit::CaretShape::Edit);
    QVERIFY(hex->caretShown);
    QCOMPARE(Pixels(hex->core.caretPos), placed);

    // Tab stays in the view and moves between its columns.
    QTest::keyClick(hex, Qt::Key_Tab);
    // By default Qt would pass the focus on to the next widget, here the line edit.
    QVERIFY(hex->hasFocus());
    QCOMPARE(hex->core.editMode, Mode::Character);
}

} // namespace corvane

QTEST_MAIN(corvane::HexEditLayoutTest)
#include "hex_edit_layout_test.moc"
