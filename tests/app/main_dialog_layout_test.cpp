// The main window's layout: controls in their template places, group boxes round their controls, texts on one
// line, the About item, and Esc and Enter.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "app/about_dialog.h"
#include "app/corvane_lx_setup_dialog.h"
#include "app/dialog_resources.h"
#include "app/dialog_template.h"
#include "support/beep.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"

using namespace corvane;
using namespace corvane::testing;

class MainDialogLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void controlsSitWhereTheTemplatePutsThem();
    void groupBoxFramesHoldTheirControls();
    void textsStayOnOneLineInTheirPlaces();
    void aboutItemOpensTheAboutBox();
    void escapeEndsTheWindowEnterPressesGetParameters();
};

void MainDialogLayoutTest::controlsSitWhereTheTemplatePutsThem()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    const DialogTemplate& dialogTemplate = MainDialogTemplate();
    QCOMPARE(LogicalDpi(&dialog), 96.0);
    const DialogBaseUnits units{6, 13}; // 8-point "MS Shell Dlg" at 96 dpi
    // 805 x 338 units: room on a 1366 x 768 screen for the title bar and a panel.
    QCOMPARE(dialog.size(), QSize(1208, 549));
    // A few places worked out by hand: x * 6 / 4 and y * 13 / 8, halves rounded up.
    const struct {
        int id;
        QRect pixels;
    } places[] = {
        {kIdPortList, QRect(122, 215, 348, 0)}, // 81,132 232 wide; its height is the closed list's
        {kIdLog, QRect(770, 34, 422, 437)}, // 513,21 281x269
        {kIdClear, QRect(1023, 486, 75, 37)}, // 682,299 50x23
        {kIdGetParameters, QRect(33, 366, 146, 62)}, // 22,225 97x38
    };
    for (const auto& place : places) {
        const QRect geometry = dialog.GetDlgItem(place.id)->geometry();
        QCOMPARE(geometry.topLeft(), place.pixels.topLeft());
        QCOMPARE(geometry.width(), place.pixels.width());
        if (place.pixels.height() != 0) {
            QCOMPARE(geometry.height(), place.pixels.height());
        }
    }
    auto checkPlaces = [&] {
        for (const DialogControl& control : dialogTemplate.controls) {
            if (control.id == -1) {
                continue;
            }
            QWidget* widget = dialog.GetDlgItem(control.id);
            QVERIFY2(widget != nullptr, qPrintable(QString::number(control.id)));
            const QRect expected = MapDialogRect(control.rect, units);
            QCOMPARE(widget->pos(), expected.topLeft());
            QCOMPARE(widget->width(), expected.width());
            if (control.kind != ControlKind::DropDownList) {
                QCOMPARE(widget->height(), expected.height());
            }
        }
    };
    checkPlaces();
    dialog.show();
    dialog.resize(dialog.width() + 300, dialog.height() + 150);
    checkPlaces();
    // The dialog font: a 16-pixel cell of the desktop's sans font.
    QVERIFY(QFontMetrics(dialog.GetDlgItem(kIdPause)->font()).height() <= 16);
    QCOMPARE(dialog.GetDlgItem(kIdPause)->font().family(), MapFontFace("MS Shell Dlg"));
}

// The inner rectangle of a group box's frame as it is painted, in the box's coordinates: inside the lines met
// when going in from each edge of its picture (from the top at its right end, away from the title). Also gives
// the row of the frame's top line and the rows of the title's letters.
struct PaintedFrame {
    QRect inner;
    int topLine = -1;
    int titleTop = -1;
    int titleBottom = -1;
};

PaintedFrame PaintFrame(QWidget* group)
{
    const QImage image = group->grab().toImage();
    const int width = image.width();
    const int height = image.height();
    const QRgb inside = image.pixel(width / 2, height / 2);
    auto ink = [&](int x, int y) { return image.pixel(x, y) != inside; };
    PaintedFrame frame;
    int y = 0;
    while (y < height && !ink(width - 6, y)) {
        ++y;
    }
    frame.topLine = y;
    while (y < height && ink(width - 6, y)) {
        ++y;
    }
    const int top = y;
    int x = 0;
    while (x < width && !ink(x, height / 2)) {
        ++x;
    }
    while (x < width && ink(x, height / 2)) {
        ++x;
    }
    const int left = x;
    x = width - 1;
    while (x >= 0 && !ink(x, height / 2)) {
        --x;
    }
    while (x >= 0 && ink(x, height / 2)) {
        --x;
    }
    const int right = x;
    y = height - 1;
    while (y >= 0 && !ink(width / 2, y)) {
        --y;
    }
    while (y >= 0 && ink(width / 2, y)) {
        --y;
    }
    frame.inner = QRect(QPoint(left, top), QPoint(right, y));
    // The title's letters: dark pixels in the top rows of the box's left half.
    for (int row = 0; row < std::min(height, 2 * QFontMetrics(group->font()).height()); ++row) {
        for (int column = 0; column < width / 2; ++column) {
            if (qGray(image.pixel(column, row)) < 110) {
                frame.titleTop = frame.titleTop < 0 ? row : frame.titleTop;
                frame.titleBottom = row;
                break;
            }
        }
    }
    return frame;
}

// Each group box's frame runs its top line through the middle of its title, and every control placed on the
// box (nested boxes too) lies inside the frame's lines.
void MainDialogLayoutTest::groupBoxFramesHoldTheirControls()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(groups.size(), 8);
    for (QGroupBox* group : groups) {
        const PaintedFrame frame = PaintFrame(group);
        const QString name = group->title();
        QVERIFY2(frame.titleTop >= 0, qPrintable(name));
        QVERIFY2(frame.titleTop < frame.topLine && frame.topLine < frame.titleBottom,
            qPrintable(QString("%1: line at %2, title %3..%4")
                           .arg(name)
                           .arg(frame.topLine)
                           .arg(frame.titleTop)
                           .arg(frame.titleBottom)));
        const QRect inner = frame.inner.translated(group->pos());
        int held = 0;
        for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect place = control->geometry();
            if (control == group || !place.intersects(group->geometry()) || place.contains(group->geometry())) {
                continue; // the box itself, a control elsewhere, or a box around this one
            }
            ++held;
            QVERIFY2(inner.contains(place),
                qPrintable(
                    QString("%1 crosses the frame of \"%2\"").arg(control->metaObject()->className()).arg(name)));
        }
        QVERIFY2(held > 0, qPrintable(name));
    }
}

// A text with room for one line is shown on one line, whole.
void MainDialogLayoutTest::textsStayOnOneLineInTheirPlaces()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    int texts = 0;
    for (QLabel* label : dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text().isEmpty()) {
            continue; // the picture
        }
        ++texts;
        QVERIFY2(!label->wordWrap(), qPrintable(label->text()));
        QVERIFY2(
            QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
        QVERIFY2(label->height() >= QFontMetrics(label->font()).height(), qPrintable(label->text()));
    }
    QCOMPARE(texts, 16); // the template's labels
}

void MainDialogLayoutTest::aboutItemOpensTheAboutBox()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QStringList menuItems;
    QString caption;
    QString version;
    QString notice;
    WhenShown<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            menuItems << (action->isSeparator() ? QString("-") : action->text());
        }
        WhenShown<AboutDialog>([&](AboutDialog* about) {
            caption = about->windowTitle();
            version = about->VersionLabel().text();
            notice = about->NoticeLabel().text();
            about->accept();
        });
        menu->setActiveAction(menu->actions().at(1)); // About, after its separator
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // A right click on the window's background.
    const QPoint where(4, dialog.height() - 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, dialog.mapToGlobal(where));
    QApplication::sendEvent(&dialog, &event);

    QCOMPARE(menuItems,
        QStringList({"-", "&About Corvane LX Setup App...", "-", "&Find Reader\u2026", "&Save Settings\u2026",
            "&Load Settings\u2026", "Save Lo&g\u2026"}));
    QCOMPARE(caption, QString("About Corvane NX Reader Setup ..."));
    QCOMPARE(version, QString("Corvane NX Reader Setup Version: 1.01"));
    QCOMPARE(notice.count("\n\n"), 1);
    QVERIFY(notice.size() > 10);
    QVERIFY(dialog.isVisible());
}

// Esc ends the window; Enter never does. Enter presses the focused push button, or else the window's default
// button, "Get Parameters" (the last of the template's default buttons), and nothing while that is disabled.
void MainDialogLayoutTest::escapeEndsTheWindowEnterPressesGetParameters()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    {
        // No reader: "Get Parameters" is disabled.
        CorvaneLxSetupDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(Button(dialog, kIdGetParameters)->isDefault());
        QVERIFY(!Button(dialog, kIdGetParameters)->isEnabled());
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        for (const int id : {kIdRadioPowerEdit, kIdBaudRateList, kIdLog}) {
            dialog.GetDlgItem(id)->setFocus();
            QTest::keyClick(dialog.GetDlgItem(id), Qt::Key_Return);
        }
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(Item<QPlainTextEdit>(dialog, kIdLog)->toPlainText().isEmpty());
        QCOMPARE(dialog.Session().TransmitQueueLength(), std::size_t{0});
    }
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(WaitForConfiguration(dialog));
    for (const int id : {kIdSetParameters, kIdSetDefaults, kIdPause, kIdClear, kIdProgramReader}) {
        QVERIFY2(!Button(dialog, id)->isDefault(), qPrintable(QString::number(id)));
    }
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy getParameters(Button(dialog, kIdGetParameters), &QPushButton::clicked);
    QSignalSpy pause(Button(dialog, kIdPause), &QPushButton::clicked);
    const struct {
        int focus;
        int pressed;
    } cases[] = {
        {kIdRadioPowerEdit, kIdGetParameters},
        {kIdPortList, kIdGetParameters},
        {kIdConnected, kIdGetParameters},
        {kIdLog, kIdGetParameters},
        {kIdPause, kIdPause},
        {kIdTimedIntervalEdit, kIdGetParameters},
    };
    int expectedGets = 0;
    int expectedPauses = 0;
    for (const auto& c : cases) {
        QWidget* focus = dialog.GetDlgItem(c.focus);
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Return);
        expectedGets += c.pressed == kIdGetParameters ? 1 : 0;
        expectedPauses += c.pressed == kIdPause ? 1 : 0;
        const QString where = QString("Enter in %1").arg(c.focus);
        QVERIFY2(getParameters.count() == expectedGets, qPrintable(where));
        QVERIFY2(pause.count() == expectedPauses, qPrintable(where));
        QVERIFY2(accepted.count() == 0 && dialog.isVisible(), qPrintable(where));
    }
    QVERIFY(PaneLines(dialog).isEmpty()); // Enter in the pane went to the button, not into the text
    // Each "Get Parameters" asked the reader for its configuration.
    QVERIFY(WaitFor([&] {
        const std::vector<Bytes> frames = Frames(reader.Simulator().ReceivedBytes());
        return std::count(frames.begin(), frames.end(), WireBytes(GetConfigurationMessage())) >= 1 + expectedGets;
    }));

    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(MainDialogLayoutTest)
#include "main_dialog_layout_test.moc"
