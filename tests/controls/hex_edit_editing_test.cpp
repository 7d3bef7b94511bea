// Tests of the hex view's buffer changes: typing, Backspace, Insert, Clear and Cut, and edits at or past the
// end of the bytes.

#include "tests/controls/hex_edit_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace corvane {

// Each edit runs through key events, Clear() or Cut() on a newly loaded view, and the whole buffer
// is then compared with a Counting() array changed by hand; as byte n holds n, a lost, moved or
// extra byte shows. Load() has to come first because it replaces the view, and Place() and
// Select() then write the caret and selection straight into its core. QTest pairs a test with its
// _data slot by name, runs it once for each row and calls cleanup() after each run.
class HexEditEditingTest : public QObject, private HexEditFixture {
    Q_OBJECT

private slots:
    void cleanup();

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
};

void HexEditEditingTest::cleanup()
{
    // Runs even when a failed check has left the test early, so no edited view lives on into the
    // next row.
    view.reset();
}

void HexEditEditingTest::typing_data()
{
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("byte"); // the byte at index afterwards (it was index before)
    QTest::addColumn<int>("address");
    QTest::addColumn<Mode>("mode");
    for (const hex_view_cases::Typing& c : hex_view_cases::kTyping) {
        // Values fill the columns in the order of the addColumn calls and must match their types,
        // hence the conversion of the std::string to QString.
        QTest::newRow(c.name) << c.startMode << c.start << QString::fromStdString(c.typed) << c.index << c.byte
                              << c.address << c.mode;
    }
}

void HexEditEditingTest::typing()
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
    // Typing does not replace the three selected bytes: expected keeps all 40 and differs at index
    // alone, or nowhere when byte equals index.
    Select(30, 33);
    QTest::keyClicks(view.get(), typed);
    QByteArray expected = Counting(40);
    expected[index] = static_cast<char>(byte);
    QCOMPARE(Shown(), expected);
    QCOMPARE(view->core.caretAddress, address);
    QCOMPARE(view->core.editMode, mode);
    QCOMPARE(view->core.selStart, -1); // typing clears the selection even when it changes nothing
}

void HexEditEditingTest::backspace_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("address");
    // With the caret on 5, the byte at index 4 goes and the caret follows to 4.
    QTest::newRow("deletes the byte before the caret") << 5 << Counting(40).remove(4, 1) << 4;
    QTest::newRow("nothing at address 0") << 0 << Counting(40) << 0;
}

void HexEditEditingTest::backspace()
{
    QFETCH(int, start);
    QFETCH(QByteArray, expected);
    QFETCH(int, address);
    QVERIFY(Load(Counting(40)));
    Place(start, Mode::HexHigh);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QCOMPARE(Shown(), expected);
    QCOMPARE(view->core.caretAddress, address);
}

// The caret can stand on the end of the bytes (after deleting the last one) or past it (a click in the
// empty part of the last row). Edits there touch no memory outside the buffer.
void HexEditEditingTest::editingAtOrPastTheEnd_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<Mode>("startMode");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<QByteArray>("expected");

    // Both lambdas return an event list, so rows that press a key and rows that type text can
    // share the events column.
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
    // The bytes have addresses 0 to 39, so 40 is the end. 44 is cell 12 of the last row, which
    // starts at 32 and holds only 8 bytes.
    const QByteArray all = Counting(40);
    QTest::newRow("hex digit at the end") << 40 << Mode::HexHigh << text("a") << all;
    QTest::newRow("character past the end") << 44 << Mode::Character << text("Z") << all;
    QTest::newRow("delete at the end") << 40 << Mode::HexHigh << key(Qt::Key_Delete) << all;
    QTest::newRow("delete past the end") << 44 << Mode::HexLow << key(Qt::Key_Delete) << all;
    // The byte before 44 would be 43, which does not exist, so nothing goes; from 40 the byte
    // before is 39, the last one.
    QTest::newRow("backspace past the end") << 44 << Mode::HexHigh << key(Qt::Key_Backspace) << all;
    QTest::newRow("insert past the end") << 44 << Mode::HexHigh << key(Qt::Key_Insert) << all;
    QTest::newRow("backspace at the end deletes the last byte")
        << 40 << Mode::HexHigh << key(Qt::Key_Backspace) << Counting(39);
    QTest::newRow("insert at the end appends")
        << 40 << Mode::HexHigh << key(Qt::Key_Insert) << Counting(40) + QByteArray(1, '\0');
}

void HexEditEditingTest::editingAtOrPastTheEnd()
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

void HexEditEditingTest::insertKey_data()
{
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("count");
    QTest::newRow("no selection: one byte") << -1 << -1 << 1;
    // The count is selEnd - selStart when that is positive, here 13 - 10 = 3. The backward row
    // gives -3 and still inserts one byte.
    QTest::newRow("forward selection of 3 bytes") << 10 << 13 << 3;
    QTest::newRow("backward selection: one byte") << 13 << 10 << 1;
}

void HexEditEditingTest::insertKey()
{
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, count);
    QVERIFY(Load(Counting(40)));
    // The caret stands outside the selected ranges, so zeros put in at the selection would give a
    // different buffer.
    Place(5, Mode::HexHigh);
    Select(selStart, selEnd);
    QTest::keyClick(view.get(), Qt::Key_Insert);
    // The zeros go in at the caret, not at the selection.
    QCOMPARE(Shown(), Counting(40).insert(5, QByteArray(count, '\0')));
    QCOMPARE(view->core.caretAddress, 5);
    QCOMPARE(view->core.selStart, -1);
    // Check this before events are processed: the paint that follows computes the layout again and
    // resets the flag.
    QVERIFY(view->core.layoutDirty);
}

void HexEditEditingTest::clearAndCut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("copies");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("address"); // caret afterwards (it starts on 20)
    // selEnd is exclusive: 4 to 9 covers the five bytes 4 to 8, and so does 9 to 4. Clear and
    // Delete move the caret to the lower end, while Cut leaves it on 20.
    QTest::newRow("clear forward") << "clear" << false << 4 << 9 << 4;
    QTest::newRow("clear backward") << "clear" << false << 9 << 4 << 4;
    QTest::newRow("delete key, backward") << "delete" << false << 9 << 4 << 4;
    QTest::newRow("cut forward") << "cut" << true << 4 << 9 << 20;
    QTest::newRow("cut backward") << "cut" << true << 9 << 4 << 20;
    QTest::newRow("ctrl+x backward") << "ctrl+x" << true << 9 << 4 << 20;
}

void HexEditEditingTest::clearAndCut()
{
    QFETCH(QString, operation);
    QFETCH(bool, copies);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(int, address);
    QVERIFY(Load(Counting(40)));
    // Known text makes both outcomes visible: a clear has to leave it there, and a cut has to
    // replace it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Place(20, Mode::HexHigh);
    Select(selStart, selEnd);
    // A misspelt operation matches no branch, edits nothing and fails at the buffer comparison.
    if (operation == "clear")
        view->Clear();
    if (operation == "delete")
        QTest::keyClick(view.get(), Qt::Key_Delete);
    if (operation == "cut")
        view->Cut();
    if (operation == "ctrl+x")
        QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(Shown(), Counting(40).remove(4, 5));
    QCOMPARE(view->core.caretAddress, address);
    QCOMPARE(view->core.selStart, -1);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime != nullptr);
    if (copies) {
        // Cut offers the same five bytes twice, raw and as hex text with a space after each byte,
        // the last included.
        QCOMPARE(mime->data(HexEdit::kBinaryDataMimeType), Counting(9).mid(4));
        QCOMPARE(mime->data("text/plain"), QByteArray("04 05 06 07 08 "));
    } else {
        QCOMPARE(mime->text(), QStringLiteral("before")); // Clear leaves the clipboard alone
    }
}

} // namespace corvane

// QTEST_MAIN creates the application object that widgets and the clipboard need. The moc output is
// included below it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(corvane::HexEditEditingTest)
#include "hex_edit_editing_test.moc"
