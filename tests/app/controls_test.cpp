// The dialog building blocks: RangedCEdit with its spin control, the
// drop-down list, the dialog-unit machinery and the About box.
#include <array>
#include <vector>

#include <QDialog>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include "app/about_dialog.h"
#include "app/combo_box.h"
#include "app/decimal_text.h"
#include "app/dialog_resources.h"
#include "app/dialog_template.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"
#include "support/beep.h"

using namespace corvane;

namespace {

void SilentBeep(std::uint32_t, std::uint32_t) {}

std::optional<QRgb> Background(RangedCEdit& edit)
{
    const std::optional<QColor> colour = edit.CtlColor();
    return colour ? std::optional<QRgb>(colour->rgb()) : std::nullopt;
}

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void readDecimalIntegerReadsLikeTheDialogs();
    void setValueClampsWithOneBeepAndReportsChange();
    void firstSetValueTiesTheSpinControl();
    void backgroundColourFollowsTheRange();
    void spinStepPastTheRangeBeepsAndKeepsTheLimit();
    void sortedListInsertsInOrderAndSelectsNothing();
    void onlyAFocusedListTakesTheWheel();
    void dialogUnitsScaleByTheTemplateFont();
    void templateGridScalesWithTheScreen();
    void cellHeightFontFitsItsHeight();
    void enterPressesTheTemplatesLastDefaultButton();
    void templateControlsKeepTheirPlacesOnResize();
    void aboutBoxShowsCaptionVersionAndNotice();
    void aboutBoxEndsOnEnter();
};

void ControlsTest::readDecimalIntegerReadsLikeTheDialogs()
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"", 0},          {"abc", 0},        {"0100", 100},           {"  42", 42},
        {"25x", 25},      {"-7", -7},        {"+8", 8},               {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        QCOMPARE(ReadDecimalInteger(c.text), c.value);
    }
}

void ControlsTest::setValueClampsWithOneBeepAndReportsChange()
{
    const struct {
        const char* shown;  // the field's text before
        std::int32_t value;
        bool changed;
        const char* text;   // the field's text after
        int position;       // the spin control's position after (it follows the text)
        std::uint64_t beeps;
    } cases[] = {
        {"", 30, true, "25", 25, 1},      // above the range: clamped, one beep
        {"", 1, true, "2", 2, 1},         // below the range
        {"", -5, true, "2", 2, 1},        // signed comparison
        {"10", 12, true, "12", 12, 0},    // inside: written as given
        {"25", 25, false, "25", 25, 0},    // same value: no beep, rewritten
        {"0025", 25, false, "25", 25, 0},  // the old text reads as 25
        {"30", 30, false, "30", 25, 0},    // unchanged values are not clamped
    };
    for (const auto& c : cases) {
        SpinButtonCtrl spin;
        RangedCEdit edit(&spin, 2, 25, 1);
        edit.setText(QString::fromLatin1(c.shown));
        const std::uint64_t before = BeepCount();
        QCOMPARE(edit.SetValue(c.value), c.changed);
        QCOMPARE(edit.text(), QString::fromLatin1(c.text));
        QCOMPARE(spin.GetPos32(), c.position);
        QCOMPARE(BeepCount() - before, c.beeps);
    }
}

void ControlsTest::firstSetValueTiesTheSpinControl()
{
    SpinButtonCtrl spin;
    RangedCEdit edit(&spin, 250, 5000, 250);
    QVERIFY(!edit.IsInitialised());
    QCOMPARE(spin.GetBuddy(), nullptr);

    edit.SetValue(1000);
    int lower = 0;
    int upper = 0;
    spin.GetRange32(lower, upper);
    QCOMPARE(lower, 250);
    QCOMPARE(upper, 5000);
    QCOMPARE(spin.GetBuddy(), &edit);
    QCOMPARE(spin.GetAccel().size(), std::size_t{1});
    QCOMPARE(spin.GetAccel().front().seconds, 0u);
    QCOMPARE(spin.GetAccel().front().increment, 250u);
    QVERIFY(edit.IsInitialised());
}

void ControlsTest::backgroundColourFollowsTheRange()
{
    const struct {
        std::int32_t minimum;
        std::int32_t maximum;
        const char* text;
        std::optional<QRgb> colour;
    } cases[] = {
        {250, 5000, "1", RangedCEdit::kOutOfRangeColour},
        {250, 5000, "1000", RangedCEdit::kInRangeColour},
        {250, 5000, "5001", RangedCEdit::kOutOfRangeColour},
        {250, 5000, "", std::nullopt},
        {0, 60, "0", RangedCEdit::kInRangeColour},
        {0, 60, "61", RangedCEdit::kOutOfRangeColour},
    };
    for (const auto& c : cases) {
        SpinButtonCtrl spin;
        RangedCEdit edit(&spin, c.minimum, c.maximum, 1);
        edit.SetValue(c.minimum);
        edit.setText(QString::fromLatin1(c.text));
        QCOMPARE(Background(edit), c.colour);
        // What the user sees: the field's own base colour.
        if (c.colour) {
            QCOMPARE(edit.palette().color(QPalette::Base).rgb(), *c.colour);
        } else {
            QVERIFY(edit.palette().color(QPalette::Base).rgb() != RangedCEdit::kInRangeColour);
            QVERIFY(edit.palette().color(QPalette::Base).rgb() != RangedCEdit::kOutOfRangeColour);
        }
    }
    // The spin control follows what is typed.
    SpinButtonCtrl spin;
    RangedCEdit edit(&spin, 0, 60, 1);
    edit.SetValue(5);
    edit.setText("42");
    QCOMPARE(spin.GetPos32(), 42);
}

void ControlsTest::spinStepPastTheRangeBeepsAndKeepsTheLimit()
{
    SpinButtonCtrl spin;
    RangedCEdit edit(&spin, 2, 25, 1);
    spin.SetDeltaPosHandler([&edit](int position, int delta) {
        edit.SetValue(position + delta);
        return 0;
    });
    edit.SetValue(24);

    const std::uint64_t before = BeepCount();
    spin.Step(+1);
    QCOMPARE(edit.text(), QString("25"));
    QCOMPARE(BeepCount(), before);
    spin.Step(+1);
    QCOMPARE(edit.text(), QString("25"));
    QCOMPARE(spin.GetPos32(), 25);
    QCOMPARE(BeepCount(), before + 1);
    spin.Step(-1);
    QCOMPARE(edit.text(), QString("24"));

    // A click on the lower arrow steps down; a refusing handler keeps the position.
    spin.resize(16, 40);
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(8, 35));
    QCOMPARE(edit.text(), QString("23"));
    spin.SetDeltaPosHandler([](int, int) { return 1; });
    spin.Step(+1);
    QCOMPARE(spin.GetPos32(), 23);
}

// The wheel over a closed list that has not the focus leaves its selection
// alone (and does not give it the focus); once clicked, the list takes it.
void ControlsTest::onlyAFocusedListTakesTheWheel()
{
    QWidget window;
    auto* list = new ComboBox(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    for (const char* rate : {"57600", "38400", "19200"}) {
        list->AddString(QString::fromLatin1(rate));
    }
    list->setCurrentIndex(1);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    const auto wheel = [list] {
        const QPointF at(list->width() / 2.0, list->height() / 2.0);
        QWheelEvent event(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &event);
    };
    wheel();
    QCOMPARE(list->currentIndex(), 1);
    QVERIFY(!list->hasFocus());

    list->setFocus(Qt::MouseFocusReason);
    QVERIFY(list->hasFocus());
    wheel();
    QCOMPARE(list->currentIndex(), 2);
}

void ControlsTest::sortedListInsertsInOrderAndSelectsNothing()
{
    ComboBox combo;
    combo.SetSorted(true);
    for (const char* name : {"USB Serial Port (COM35)", "Communications Port (COM1)", "usb serial port (COM150)",
                             "USB Serial Port (COM200)"}) {
        combo.AddString(QString::fromLatin1(name));
    }
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) {
        items << combo.itemText(i);
    }
    QCOMPARE(items, QStringList({"Communications Port (COM1)", "usb serial port (COM150)",
                                 "USB Serial Port (COM200)", "USB Serial Port (COM35)"}));
    QCOMPARE(combo.currentIndex(), -1);

    ComboBox unsorted;
    unsorted.AddString("57600");
    unsorted.AddString("38400");
    QCOMPARE(unsorted.itemText(0), QString("57600"));
    QCOMPARE(unsorted.currentIndex(), -1);

    int dropped = 0;
    combo.SetDropDownHandler([&dropped] { ++dropped; });
    combo.showPopup();
    combo.hidePopup();
    QCOMPARE(dropped, 1);
}

void ControlsTest::dialogUnitsScaleByTheTemplateFont()
{
    const struct {
        DialogRect rect;
        DialogBaseUnits units;
        QRect pixels;
    } cases[] = {
        {{805, 338, 0, 0}, {6, 13}, QRect(1208, 549, 0, 0)},  // 805*6/4 = 1207.5 rounds up
        {{17, 15, 129, 77}, {6, 13}, QRect(26, 24, 194, 125)},
        {{4, 8, 4, 8}, {7, 16}, QRect(7, 16, 7, 16)},
        {{1, 1, 2, 3}, {8, 16}, QRect(2, 2, 4, 6)},
    };
    for (const auto& c : cases) {
        QCOMPARE(MapDialogRect(c.rect, c.units), c.pixels);
    }
    // The base units of a font are its average letter width and its line height.
    const QFont font = TemplateFont("Courier", 8);
    const DialogBaseUnits units = BaseUnitsOf(font);
    const QFontMetrics metrics(font);
    QCOMPARE(units.y, metrics.height());
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QVERIFY(units.x * 52 >= letters - 52 && units.x * 52 <= letters + 52);
    QCOMPARE(MapFontFace("Courier"), QString("Courier"));
    // "MS Shell Dlg" stands for a face as narrow as the reference's: measured at 8 points it gives the
    // reference's own grid. Without that face, the desktop's sans font stands in.
    if (QFontDatabase::hasFamily("DejaVu Sans Condensed")) {
        QCOMPARE(MapFontFace("MS Shell Dlg"), QString("DejaVu Sans Condensed"));
        QFont standIn = TemplateFont("MS Shell Dlg", 8);
        standIn.setPixelSize(11); // 8 points at 96 dpi, rounded as the reference rounds it
        QCOMPARE(BaseUnitsOf(standIn).x, 6);
        QCOMPARE(BaseUnitsOf(standIn).y, 13);
    } else {
        QCOMPARE(MapFontFace("MS Shell Dlg"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }
}

// The templates' grid is that of 8-point "MS Shell Dlg": 6 x 13 pixels at 96 dpi, growing with the dpi
// (13 x 1.5 = 19.5 rounds to 20), whatever face stands in for it.
void ControlsTest::templateGridScalesWithTheScreen()
{
    const struct {
        const char* face;
        double dpi;
        int x;
        int y;
    } cases[] = {
        {"MS Shell Dlg", 96, 6, 13},
        {"MS Shell Dlg", 120, 8, 16},
        {"MS Shell Dlg", 144, 9, 20},
        {"MS Shell Dlg", 192, 12, 26},
        {"MS Shell Dlg 2", 96, 6, 13},
        {"ms shell dlg", 96, 6, 13},
    };
    for (const auto& c : cases) {
        const DialogBaseUnits units = TemplateBaseUnits(c.face, 8, c.dpi);
        const QString where = QString("%1 at %2 dpi").arg(c.face).arg(c.dpi);
        QVERIFY2(units.x == c.x && units.y == c.y, qPrintable(where));
    }
    // The main window's 805 x 338 units at 96 dpi: 1207.5 rounds up, 549.25 down. It leaves a 1366 x 768
    // screen 219 pixels of height for the title bar and a panel.
    QCOMPARE(MapDialogRect({0, 0, 805, 338}, TemplateBaseUnits("MS Shell Dlg", 8, 96)).size(), QSize(1208, 549));
}

void ControlsTest::cellHeightFontFitsItsHeight()
{
    for (const int height : {12, 16, 24}) {
        const QFont font = CellHeightFont("MS Shell Dlg", height);
        QVERIFY(QFontMetrics(font).height() <= height);
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        QVERIFY2(QFontMetrics(larger).height() > height, "the largest size that fits is chosen");
    }
}

// A template with three default buttons, a line edit, a check box and a multi-line edit.
constexpr std::array<DialogControl, 6> kEnterControls{{
    {21, ControlKind::PushButton, "First", {10, 10, 40, 14}, kDefaultButton},
    {22, ControlKind::PushButton, "Plain", {60, 10, 40, 14}, 0},
    {23, ControlKind::Edit, "", {10, 30, 90, 12}, kBorder},
    {24, ControlKind::PushButton, "Last", {110, 10, 40, 14}, kDefaultButton},
    {25, ControlKind::CheckBox, "Check", {10, 50, 90, 12}, 0},
    {26, ControlKind::Edit, "", {10, 70, 140, 40}, kMultiLine | kBorder},
}};
constexpr DialogTemplate kEnterTemplate{900, "Enter", "MS Shell Dlg", 8, 160, 120, kEnterControls};

// The last default button of the template is the dialog's default: Enter in a control that is not a push
// button presses it, and nothing at all while it is disabled; a push button with the focus takes Enter itself.
// Enter never ends the dialog on its own.
void ControlsTest::enterPressesTheTemplatesLastDefaultButton()
{
    enum Focus { LineEdit, CheckBox, MultiLine, FirstButton, PlainButton };
    const struct {
        Focus focus;
        bool lastEnabled;
        int pressed; // id of the button pressed, 0 for none
    } cases[] = {
        {LineEdit, true, 24},
        {CheckBox, true, 24},
        {MultiLine, true, 24},
        {LineEdit, false, 0},
        {MultiLine, false, 0},
        {FirstButton, true, 21},
        {PlainButton, true, 22},
        {PlainButton, false, 22},
    };
    const int focusIds[] = {23, 25, 26, 21, 22};
    for (const auto& c : cases) {
        QDialog dialog;
        CreateDialogControls(&dialog, kEnterTemplate, nullptr);
        std::vector<int> pressed;
        for (const int id : {21, 22, 24}) {
            auto* button = qobject_cast<QPushButton*>(FindDialogControl(&dialog, id));
            QCOMPARE(button->isDefault(), id == 24);
            connect(button, &QPushButton::clicked, &dialog, [&pressed, id] { pressed.push_back(id); });
        }
        FindDialogControl(&dialog, 24)->setEnabled(c.lastEnabled);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget* focus = FindDialogControl(&dialog, focusIds[c.focus]);
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Return);
        const QString where = QString("focus %1, last %2").arg(focusIds[c.focus]).arg(c.lastEnabled);
        QVERIFY2(pressed == (c.pressed == 0 ? std::vector<int>{} : std::vector<int>{c.pressed}), qPrintable(where));
        QVERIFY2(accepted.count() == 0 && dialog.isVisible(), qPrintable(where));
        QVERIFY2(
            qobject_cast<QPlainTextEdit*>(FindDialogControl(&dialog, 26))->toPlainText().isEmpty(), qPrintable(where));
    }
    // Ctrl+Enter starts a new line in the multi-line edit, and presses nothing.
    QDialog dialog;
    CreateDialogControls(&dialog, kEnterTemplate, nullptr);
    int presses = 0;
    connect(qobject_cast<QPushButton*>(FindDialogControl(&dialog, 24)), &QPushButton::clicked, &dialog,
        [&presses] { ++presses; });
    auto* multiLine = qobject_cast<QPlainTextEdit*>(FindDialogControl(&dialog, 26));
    QTest::keyClicks(multiLine, "ab");
    QTest::keyClick(multiLine, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(multiLine, "cd");
    QCOMPARE(multiLine->toPlainText(), QString("ab\ncd"));
    QCOMPARE(presses, 0);
}

void ControlsTest::templateControlsKeepTheirPlacesOnResize()
{
    AboutDialog about("Product", 1, 1, "Notice", 16);
    const DialogTemplate& dialogTemplate = AboutDialogTemplate();
    const DialogBaseUnits units = TemplateBaseUnits(dialogTemplate.fontFace, dialogTemplate.fontPointSize, 96);
    QCOMPARE(LogicalDpi(&about), 96.0);
    QCOMPARE(about.size(), MapDialogRect({0, 0, dialogTemplate.cx, dialogTemplate.cy}, units).size());
    // Texts are at least one line of the dialog font high (the version line's 8 units are not).
    const int lineHeight = QFontMetrics(about.VersionLabel().font()).height();
    auto expected = [&](const DialogControl& control) {
        QRect rect = MapDialogRect(control.rect, units);
        if (control.kind == ControlKind::Label) {
            rect.setHeight(std::max(rect.height(), lineHeight));
        }
        return rect;
    };
    QVERIFY(MapDialogRect(dialogTemplate.controls[0].rect, units).height() < lineHeight);
    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = FindDialogControl(&about, control.id);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->geometry(), expected(control));
    }
    about.resize(about.width() + 200, about.height() + 100);
    for (const DialogControl& control : dialogTemplate.controls) {
        QCOMPARE(FindDialogControl(&about, control.id)->geometry(), expected(control));
    }
}

void ControlsTest::aboutBoxShowsCaptionVersionAndNotice()
{
    AboutDialog about("Corvane NX Reader Setup", 1, 1, "First line.\n\nSecond line.", 16);
    QCOMPARE(about.windowTitle(), QString("About Corvane NX Reader Setup ..."));
    QCOMPARE(about.VersionLabel().text(), QString("Corvane NX Reader Setup Version: 1.01"));
    QCOMPARE(about.NoticeLabel().text(), QString("First line.\n\nSecond line."));
    QCOMPARE(QFontMetrics(about.VersionLabel().font()).height() <= 16, true);

    AboutDialog other("Thing", 2, 7, "", 16);
    QCOMPARE(other.VersionLabel().text(), QString("Thing Version: 2.07"));

    // OK ends the box.
    auto* ok = qobject_cast<QPushButton*>(FindDialogControl(&about, kIdOk));
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->text(), QString("OK"));
    QSignalSpy accepted(&about, &QDialog::accepted);
    about.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!about.isVisible());
}

void ControlsTest::aboutBoxEndsOnEnter()
{
    AboutDialog about("Corvane NX Reader Setup", 1, 1, "Notice", 16);
    QSignalSpy accepted(&about, &QDialog::accepted);
    about.show();
    QTest::keyClick(&about, Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!about.isVisible());
}

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
