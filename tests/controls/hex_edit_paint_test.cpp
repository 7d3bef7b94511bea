// Tests of the hex view's painting: the selection's highlight, the font's cell, the hex column's pixels, and
// clicks on the bytes where they are painted.

#include "tests/controls/hex_edit_fixture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

namespace corvane {

class HexEditPaintTest : public QObject, private HexEditFixture {
    Q_OBJECT

private slots:
    void cleanup();

    void selectionIsHighlightedOnlyInItsColumn();
    void fontIsASixteenPixelCell();
    void hexColumnPixelsDoNotDependOnTheSelection_data();
    void hexColumnPixelsDoNotDependOnTheSelection();
    void clickOnEachPaintedByteLandsOnIt_data();
    void clickOnEachPaintedByteLandsOnIt();
    void addressColumnCountsFromTheFirstAddress();
};

void HexEditPaintTest::cleanup()
{
    view.reset();
}

void HexEditPaintTest::selectionIsHighlightedOnlyInItsColumn()
{
    QVERIFY(Load(Counting(40)));
    Place(1, Mode::HexHigh);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier); // bytes 1 and 2 selected
    QCOMPARE(view->core.selEnd, 3);
    const QColor highlight = view->palette().color(QPalette::Highlight);
    QVERIFY(highlight.rgb() != QColor(Qt::white).rgb());
    const int cellArea = charWidth * lineHeight;
    const QRect hexByte1(view->core.hexColumnX + 3 * charWidth, 0, 2 * charWidth, lineHeight);
    const QRect hexByte3(view->core.hexColumnX + 9 * charWidth, 0, 2 * charWidth, lineHeight);
    const QRect charByte1(view->core.charColumnX + charWidth, 0, charWidth, lineHeight);

    QImage image = view->viewport()->grab().toImage();
    QVERIFY(CountPixels(image, hexByte1, highlight) > cellArea / 2);
    QCOMPARE(CountPixels(image, hexByte3, highlight), 0);
    QCOMPARE(CountPixels(image, charByte1, highlight), 0);
    const QRect belowTheBytes(0, 4 * lineHeight, image.width(), image.height() - 4 * lineHeight);
    QCOMPARE(CountPixels(image, belowTheBytes, Qt::white), belowTheBytes.width() * belowTheBytes.height());

    QTest::keyClick(view.get(), Qt::Key_Tab); // the selection stays but is no longer shown
    QCOMPARE(view->core.selStart, 1);
    image = view->viewport()->grab().toImage();
    QCOMPARE(CountPixels(image, hexByte1, highlight), 0);
    QVERIFY(CountPixels(image, charByte1, highlight) > cellArea / 2);
}

// "Height 16" asks for a 16-pixel character cell, ascent and descent together, and a row is one cell high.
void HexEditPaintTest::fontIsASixteenPixelCell()
{
    QVERIFY(Load(Counting(40)));
    const QFontMetrics metrics(view->font);
    QVERIFY2(metrics.height() <= 16, qPrintable(QString::number(metrics.height())));
    QFont larger = view->font;
    larger.setPixelSize(QFontInfo(view->font).pixelSize() + 1);
    QVERIFY2(QFontMetrics(larger).height() > 16, "the largest size that fits the cell is taken");
    QCOMPARE(view->core.lineHeight, metrics.height());
    QVERIFY(QFontInfo(view->font).fixedPitch());
}

void HexEditPaintTest::hexColumnPixelsDoNotDependOnTheSelection_data()
{
    QTest::addColumn<int>("fontPixels"); // 0: the view's own font
    QTest::newRow("default font") << 0;
    QTest::newRow("13 pixels") << 13;
    QTest::newRow("17 pixels") << 17;
}

// Rows without a selection are drawn whole, rows of a selection made in the hex column byte by byte: both on one
// grid, so the bytes outside the selection look the same either way.
void HexEditPaintTest::hexColumnPixelsDoNotDependOnTheSelection()
{
    QFETCH(int, fontPixels);
    QVERIFY(Load(Counting(64), 10, fontPixels));
    if (fontPixels > 0) {
        const qreal advance = QFontMetricsF(view->font).horizontalAdvance(QLatin1Char('0'));
        QVERIFY2(advance != qRound(advance), "a font whose advance is a fraction of a pixel");
    }
    const QImage plain = Picture();
    Place(40, Mode::HexHigh);
    Select(40, 44); // in row 2
    const QImage selected = Picture();
    const QRect firstRows(view->core.hexColumnX, 0, view->core.charColumnX - view->core.hexColumnX, 2 * lineHeight);
    QVERIFY(CountPixels(plain, firstRows, Qt::white) < firstRows.width() * firstRows.height());
    QVERIFY(selected.copy(firstRows) == plain.copy(firstRows));
    const QColor highlight = view->palette().color(QPalette::Highlight);
    const QRect selection(view->core.hexColumnX + 24 * charWidth, 2 * lineHeight, 12 * charWidth, lineHeight);
    QVERIFY(CountPixels(selected, selection, highlight) > 0);
}

void HexEditPaintTest::clickOnEachPaintedByteLandsOnIt_data()
{
    hexColumnPixelsDoNotDependOnTheSelection_data();
}

// Where each byte's digits are painted is found in the picture; a click on the first digit lands on that byte's
// high digit, a click on the second on its low digit, and a click on its character on the next byte (the
// character column counts its cells from one).
void HexEditPaintTest::clickOnEachPaintedByteLandsOnIt()
{
    QFETCH(int, fontPixels);
    QVERIFY(Load(QByteArray(32, '\x88'), 10, fontPixels));
    const QList<QPair<int, int>> spans = InkSpans(Picture(), 0, lineHeight, charWidth / 2);
    QCOMPARE(spans.size(), 1 + 16 + 16); // the address, the bytes' digits, their characters
    for (int byte = 0; byte < 16; ++byte) {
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
            const QString where = QString("byte %1 at x %2").arg(byte).arg(click.x);
            QVERIFY2(view->core.caretAddress == click.address, qPrintable(where));
            QVERIFY2(view->core.editMode == click.mode, qPrintable(where));
        }
    }
}

// A firmware image placed above the flash start shows its flash addresses: the same bytes given a first address of
// 0x20 paint rows labelled as rows 2 and 3 of the bytes counted from 0; the bytes themselves look the same.
void HexEditPaintTest::addressColumnCountsFromTheFirstAddress()
{
    const QByteArray bytes = Counting(64);
    QVERIFY(Load(bytes));
    const QImage fromZero = Picture();
    view->SetData(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 64, 0x20);
    const QImage fromThe20 = Picture();
    const auto address = [this](int row) { return QRect(0, row * lineHeight, 8 * charWidth, lineHeight); };
    QVERIFY(fromThe20.copy(address(0)) == fromZero.copy(address(2)));
    QVERIFY(fromThe20.copy(address(1)) == fromZero.copy(address(3)));
    QVERIFY(fromThe20.copy(address(0)) != fromZero.copy(address(0)));
    const QRect hex(view->core.hexColumnX, 0, view->core.charColumnX - view->core.hexColumnX, 4 * lineHeight);
    QVERIFY(fromThe20.copy(hex) == fromZero.copy(hex));
}

} // namespace corvane

QTEST_MAIN(corvane::HexEditPaintTest)
#include "hex_edit_paint_test.moc"
