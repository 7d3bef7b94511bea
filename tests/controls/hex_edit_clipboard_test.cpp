// Tests of the hex view's clipboard commands: Copy, Paste, Select All then Delete, and a read-only view.

#include "tests/controls/hex_edit_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace corvane {

// Qt Test runs the private slots as tests, feeding each one the rows of the slot with the same
// name plus _data, if there is one. QObject has to stay the first base, as moc requires.
// Selections here are half-open ranges of byte addresses, and a start of -1 means there is none.
class HexEditClipboardTest : public QObject, private HexEditFixture {
    Q_OBJECT

private slots:
    void cleanup();

    void copy_data();
    void copy();
    void paste_data();
    void paste();
    void copyOfAnEmptySelectionLeavesTheClipboardAlone();
    void selectAllThenDeleteLeavesAnEmptyBuffer();
    void readOnlyViewChangesNothing();
};

void HexEditClipboardTest::cleanup()
{
    // Qt Test calls this after every test function, and after every row of one with data, so no
    // view outlives its row.
    view.reset();
}

void HexEditClipboardTest::copy_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<bool>("useKeys");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("text");
    for (const hex_view_cases::Copy& c : hex_view_cases::kCopies) {
        // The length is passed explicitly so that zero bytes in the raw form do not cut it short.
        QTest::newRow(c.name) << c.mode << c.selStart << c.selEnd << c.useKeys
                              << QByteArray(reinterpret_cast<const char*>(c.raw.data()), qsizetype(c.raw.size()))
                              << QByteArray::fromStdString(c.text);
    }
}

void HexEditClipboardTest::copy()
{
    QFETCH(Mode, mode);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(bool, useKeys);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, text);
    const QByteArray bytes(reinterpret_cast<const char*>(hex_view_cases::kCopiedBytes.data()),
        qsizetype(hex_view_cases::kCopiedBytes.size()));
    QVERIFY(Load(bytes));
    // The clipboard is shared by all rows; known text put there first keeps a Copy that does
    // nothing from passing on the previous row's result.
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
    // One Copy must offer both forms at once: the bytes themselves under the view's own type and
    // their text as text/plain.
    QCOMPARE(mime->data(HexEdit::kBinaryDataMimeType), raw);
    QCOMPARE(mime->data("text/plain"), text);
    QCOMPARE(Shown(), bytes);
    QVERIFY(view->core.selStart != -1); // Copy keeps the selection
}

void HexEditClipboardTest::paste_data()
{
    QTest::addColumn<QByteArray>("raw"); // null: no raw form on the clipboard
    QTest::addColumn<QString>("text"); // null: no text form
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<bool>("useKeys");
    QTest::addColumn<QByteArray>("expected");
    const auto bytes = [](const std::vector<std::uint8_t>& from) {
        return QByteArray(reinterpret_cast<const char*>(from.data()), qsizetype(from.size()));
    };
    // The bytes are 00 to 07 and the caret is on byte 2.
    for (const hex_view_cases::Paste& c : hex_view_cases::kPastes) {
        // A form the case leaves unset becomes a null value, which paste() tests with isNull() to
        // decide whether to offer that form at all.
        QTest::newRow(c.name) << (c.raw ? bytes(*c.raw) : QByteArray())
                              << (c.text ? QString::fromStdString(*c.text) : QString()) << c.mode << c.selStart
                              << c.selEnd << c.useKeys << bytes(c.expected);
    }
}

void HexEditClipboardTest::paste()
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
    // Only the forms the row has are set, so a row can offer raw bytes, text, both or neither.
    if (!raw.isNull())
        mime->setData(HexEdit::kBinaryDataMimeType, raw);
    if (!text.isNull())
        mime->setText(text);
    // The clipboard takes ownership of mime, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    Place(2, mode);
    Select(selStart, selEnd);
    if (useKeys) {
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    } else {
        view->Paste();
    }
    QCOMPARE(Shown(), expected);
    // Whatever was pasted, the caret ends on byte 2, where it was placed, and no selection
    // remains.
    QCOMPARE(view->core.caretAddress, 2);
    QCOMPARE(view->core.selStart, -1);
}

// An empty selection (a Shift click that hit no byte) has nothing to copy: the clipboard keeps what it held.
void HexEditClipboardTest::copyOfAnEmptySelectionLeavesTheClipboardAlone()
{
    QVERIFY(Load(Counting(8)));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Place(3, Mode::HexHigh);
    // Start equal to end is a selection of no bytes, which differs from having no selection, where
    // the start is -1.
    Select(3, 3);
    view->Copy();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime != nullptr);
    // setText offers no raw form, so finding one here would mean that Copy had written to the
    // clipboard.
    QVERIFY(!mime->hasFormat(HexEdit::kBinaryDataMimeType));
    QCOMPARE(mime->text(), QStringLiteral("before"));
}

void HexEditClipboardTest::selectAllThenDeleteLeavesAnEmptyBuffer()
{
    QVERIFY(Load(Counting(40)));
    Place(7, Mode::HexLow);
    view->SelectAll();
    QCOMPARE(view->core.selStart, 0);
    // The end is one past the last byte: 40 bytes have addresses 0 to 39.
    QCOMPARE(view->core.selEnd, 40);
    QCOMPARE(view->caretShape, HexEdit::CaretShape::None);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    // Deleting everything leaves a buffer of length zero, which still counts as having data.
    QVERIFY(view->HasData());
    QCOMPARE(view->Length(), 0);
    QCOMPARE(view->core.caretAddress, 0);
    // The empty buffer takes further keys without touching memory it does not have.
    QTest::keyClicks(view.get(), "a7");
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}) {
        QTest::keyClick(view.get(), key);
    }
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    Flush();
    QCOMPARE(view->Length(), 0);
    QCOMPARE(view->core.linesPerPage, 0);
    // Insert still works on the empty buffer and adds a single zero byte, whereas the digits typed
    // above added nothing.
    QTest::keyClick(view.get(), Qt::Key_Insert);
    QCOMPARE(Shown(), QByteArray(1, '\0'));
}

void HexEditClipboardTest::readOnlyViewChangesNothing()
{
    QVERIFY(Load(Counting(40)));
    view->SetReadOnly(true);
    Place(5, Mode::HexHigh);
    QTest::keyClicks(view.get(), "ab");
    // No selection has been made yet, so these keys act at the caret on byte 5.
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Insert})
        QTest::keyClick(view.get(), key);
    // Gives Paste something to insert, so that unchanged bytes are not merely the result of an
    // empty clipboard.
    QApplication::clipboard()->setText(QStringLiteral("xyz"));
    view->Paste();
    // Gives Cut and Clear two bytes to remove. The selection must also outlast both calls, because
    // the Copy below relies on it.
    Select(1, 3);
    view->Cut();
    view->Clear();
    // A single comparison after all the attempts covers typing, the editing keys, Paste, Cut and
    // Clear.
    QCOMPARE(Shown(), Counting(40));
    view->Copy();
    // Copy still works in a read-only view: the range from 1 up to 3 holds bytes 01 02, which is
    // 00 01 02 without its first byte.
    QCOMPARE(QApplication::clipboard()->mimeData()->data(HexEdit::kBinaryDataMimeType), Counting(3).mid(1));
}

} // namespace corvane

// Supplies main, with the application object that the view and the clipboard need. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(corvane::HexEditClipboardTest)
#include "hex_edit_clipboard_test.moc"
