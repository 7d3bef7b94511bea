// The main window's parameters against the simulated reader: Set Parameters and its frame, values that do
// not fit, Set Defaults, and the spin controls' limits.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QtTest>

#include "app/corvane_lx_setup_dialog.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"
#include "reader/card_data.h"
#include "support/beep.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"

using namespace corvane;
using namespace corvane::testing;

class MainDialogParametersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetBeepHandler(&SilentBeep); }
    void cleanupTestCase() { SetBeepHandler(nullptr); }

    void editEnablesSetParametersWhichSendsTheExactFrame();
    void setParametersRefusesValuesThatDoNotFit();
    void setDefaultsSendsTheDefaultsFrame();
    void outOfRangeValuesAndSpinsBeep();
};

void MainDialogParametersTest::editEnablesSetParametersWhichSendsTheExactFrame()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    reader.Simulator().ClearReceivedBytes();

    Type(Edit(dialog, kIdRadioPowerEdit), "18");
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(dialog.IsDirty());
    QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());

    const SetConfigurationMessage expected(250, 18, 1, 80, 1600, 2, 57600, 1);
    QVERIFY(WaitFor([&] { return !reader.Simulator().ReceivedBytes().empty(); }));
    QVERIFY(WaitFor([&] { return Frames(reader.Simulator().ReceivedBytes()).size() == 1; }));
    QCOMPARE(Frames(reader.Simulator().ReceivedBytes()).front(), WireBytes(expected));
    QVERIFY(WaitFor([&] { return reader.Simulator().Configuration().radioPower == 18; }));
    QVERIFY(dialog.IsDirty()); // clean again only when the reader reports

    QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return !dialog.IsDirty(); }));
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("18"));
}

// Each case types one field over valid values and presses "Set Parameters".
// A value sent is followed by the window's own read-back (a Get
// Configuration); for a value refused, a "Get Parameters" marks the end of
// what the press sent, which is nothing.
void MainDialogParametersTest::setParametersRefusesValuesThatDoNotFit()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    RegisteredReader reader;
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    std::vector<std::string> boxes;
    dialog.SetMessageBoxHandler([&boxes](const std::string&, const std::string& text) { boxes.push_back(text); });
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));

    const struct {
        int id;
        const char* typed;
        bool sent;
    } cases[] = {
        {kIdPulseWidthEdit, "300", false}, // would have gone out as 44
        {kIdRadioPowerEdit, "256", false}, // would have gone out as 0
        {kIdBufferPeriodEdit, "256", false}, // would have gone out as 0, which is allowed
        {kIdTimedIntervalEdit, "65536", false},
        {kIdPulsePeriodEdit, "70000", false},
        {kIdRadioPowerEdit, "0", false},
        {kIdTimedIntervalEdit, "", false},
        {kIdBufferPeriodEdit, "", true}, // reads as 0, which is allowed
        {kIdRadioPowerEdit, "30", true}, // fits its width: sent as typed, though out of range
        {kIdPulsePeriodEdit, "65535", true},
        {kIdPulseWidthEdit, "255", true},
        {kIdRadioPowerEdit, "1", true},
        {kIdBufferPeriodEdit, "0", true}, // 0 is a valid buffer period
        {kIdRadioPowerEdit, "2", true}, // the limits are inside the range
        {kIdPulsePeriodEdit, "20000", true},
        {kIdPulseWidthEdit, "100", true},
        {kIdBufferPeriodEdit, "60", true},
    };
    const Bytes marker = WireBytes(GetConfigurationMessage());
    for (const auto& c : cases) {
        const QString label = QString("%1=%2").arg(c.id).arg(c.typed);
        // Valid values everywhere, then the case's own.
        const std::pair<int, const char*> valid[] = {{kIdRadioPowerEdit, "20"}, {kIdTimedIntervalEdit, "500"},
            {kIdBufferPeriodEdit, "3"}, {kIdPulseWidthEdit, "40"}, {kIdPulsePeriodEdit, "2000"}};
        for (const auto& [id, text] : valid) {
            Edit(dialog, id)->setText(text);
        }
        Type(Edit(dialog, c.id), c.typed);
        reader.Simulator().ClearReceivedBytes();
        trace.Clear();
        boxes.clear();
        QVERIFY2(Button(dialog, kIdSetParameters)->isEnabled(), qPrintable(label));
        QTest::mouseClick(Button(dialog, kIdSetParameters), Qt::LeftButton);
        QCOMPARE(trace.Contains("Invalid parameter."), !c.sent);
        QCOMPARE(boxes.size(), std::size_t{c.sent ? 0u : 1u});
        if (!c.sent) {
            QTest::mouseClick(Button(dialog, kIdGetParameters), Qt::LeftButton);
            QVERIFY2(WaitFor([&] { return Contains(reader.Simulator().ReceivedBytes(), marker); }), qPrintable(label));
            QCOMPARE(Frames(reader.Simulator().ReceivedBytes()), std::vector<Bytes>{marker});
        } else {
            QVERIFY2(WaitFor([&] { return !dialog.Behaviour().IsConfirmationPending(); }), qPrintable(label));
            QVERIFY(boxes.empty());
            const std::uint32_t value = static_cast<std::uint32_t>(QString(c.typed).toUInt());
            ReaderConfiguration expected;
            expected.radioPower = 20;
            expected.timedInterval = 500;
            expected.bufferPeriod = 3;
            expected.pulseWidth = 40;
            expected.pulsePeriod = 2000;
            switch (c.id) {
            case kIdRadioPowerEdit:
                expected.radioPower = static_cast<std::uint8_t>(value);
                break;
            case kIdBufferPeriodEdit:
                expected.bufferPeriod = static_cast<std::uint8_t>(value);
                break;
            case kIdPulseWidthEdit:
                expected.pulseWidth = static_cast<std::uint8_t>(value);
                break;
            case kIdPulsePeriodEdit:
                expected.pulsePeriod = static_cast<std::uint16_t>(value);
                break;
            default:
                break;
            }
            const SetConfigurationMessage message(expected.timedInterval, expected.radioPower, 1, expected.pulseWidth,
                expected.pulsePeriod, expected.bufferPeriod, 57600, 1);
            QCOMPARE(Frames(reader.Simulator().ReceivedBytes()), (std::vector<Bytes>{WireBytes(message), marker}));
        }
        QVERIFY2(WaitFor([&] { return !dialog.IsDirty(); }), qPrintable(label)); // the answer is shown
    }
}

void MainDialogParametersTest::setDefaultsSendsTheDefaultsFrame()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    ReaderSimulatorOptions options;
    options.configuration.radioPower = 7;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    reader.Simulator().ClearReceivedBytes();
    trace.Clear();

    QTest::mouseClick(Button(dialog, kIdSetDefaults), Qt::LeftButton);
    const Bytes defaults = {0x10, 0x02, 0x00, 0x0B, 0x01, 0x01, 0x74, 0xB5, 0x19, 0x01, 0x00, 0xFA, 0x50, 0x06, 0x40,
        0x02, 0x02, 0x40, 0x01};
    QVERIFY(WaitFor([&] { return reader.Simulator().ReceivedBytes().size() >= defaults.size(); }));
    QCOMPARE(reader.Simulator().ReceivedBytes(), defaults);
    QCOMPARE(CountTrace(trace, "Set Default Parameters CRC should be:0x74B5 on 11 bytes."), 2);
    QVERIFY(trace.Contains("0x19 0x01 0x00 0xFA 0x50 0x06 0x40 0x02 0x02 0x40 0x01"));
    // The fields wait for the reader's next report.
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("7"));
    QVERIFY(dialog.IsDirty());
    QVERIFY(WaitFor([&] { return reader.Simulator().Configuration().radioPower == 25; }));
}

void MainDialogParametersTest::outOfRangeValuesAndSpinsBeep()
{
    testing::TempPortMap portMap;
    testing::TraceCapture trace;
    ReaderSimulatorOptions options;
    options.configuration.radioPower = 30;
    RegisteredReader reader(options);
    QVERIFY(reader.Started());
    const std::uint64_t before = BeepCount();
    CorvaneLxSetupDialog dialog;
    dialog.show();
    QVERIFY(WaitForConfiguration(dialog));
    // Shown as the nearest limit with one beep; the panel is clean.
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("25"));
    QCOMPARE(BeepCount() - before, 1u);
    QVERIFY(!Button(dialog, kIdSetParameters)->isEnabled());

    // One step up at the limit: the field stays, one more beep, and the panel is dirty.
    auto* spin = Item<SpinButtonCtrl>(dialog, kIdRadioPowerSpin);
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    QCOMPARE(Text(dialog, kIdRadioPowerEdit), QString("25"));
    QCOMPARE(BeepCount() - before, 2u);
    QVERIFY(trace.Contains("Changing Radio Power from 25 to 26 dBm."));
    QVERIFY(Button(dialog, kIdSetParameters)->isEnabled());
    QVERIFY(dialog.IsDirty());

    // One step down on the timed interval moves by its step.
    auto* interval = Item<SpinButtonCtrl>(dialog, kIdTimedIntervalSpin);
    QTest::mouseClick(interval, Qt::LeftButton, {}, QPoint(interval->width() / 2, interval->height() - 2));
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString("250")); // already at the lower limit
    QCOMPARE(BeepCount() - before, 3u);
    QTest::mouseClick(interval, Qt::LeftButton, {}, QPoint(interval->width() / 2, 2));
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString("500"));
    QVERIFY(trace.Contains("Changing Query Period from 250 to 500 msec."));
    QCOMPARE(BeepCount() - before, 3u);

    // Colours follow what is typed.
    Type(Edit(dialog, kIdTimedIntervalEdit), "1");
    QCOMPARE(Edit(dialog, kIdTimedIntervalEdit)->palette().color(QPalette::Base).rgb(), RangedCEdit::kOutOfRangeColour);
    Type(Edit(dialog, kIdTimedIntervalEdit), "1000");
    QCOMPARE(Edit(dialog, kIdTimedIntervalEdit)->palette().color(QPalette::Base).rgb(), RangedCEdit::kInRangeColour);
    QCOMPARE(interval->GetPos32(), 1000);
    // Digits only.
    Type(Edit(dialog, kIdTimedIntervalEdit), "12a-3");
    QCOMPARE(Text(dialog, kIdTimedIntervalEdit), QString("123"));
}

QTEST_MAIN(MainDialogParametersTest)
#include "main_dialog_parameters_test.moc"
