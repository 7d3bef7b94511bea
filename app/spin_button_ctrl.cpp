/*
 * Draws two stacked arrow buttons and turns mouse presses, a repeat timer and the buddy's arrow
 * keys into calls of Step. Step works out the signed change, asks the handler, and moves the
 * position through SetPos32, which keeps it in range. `pressedDirection` and `heldFor` describe
 * the current hold: they drive the sunken look, the repeats and the growing increment. Release and
 * disabling both end the hold.
 */
#include "app/spin_button_ctrl.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace corvane {

namespace {

// A held arrow steps at once, again after 400 ms, and then every 100 ms.
constexpr int kFirstRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;

}  // namespace

SpinButtonCtrl::SpinButtonCtrl(QWidget* parent) : QWidget(parent)
{
    // Clicking an arrow leaves the keyboard focus where it was, for example in the buddy.
    setFocusPolicy(Qt::NoFocus);
    repeatTimer.setSingleShot(false);
    connect(&repeatTimer, &QTimer::timeout, this, &SpinButtonCtrl::Repeat);
}

SpinButtonCtrl::~SpinButtonCtrl()
{
    // The buddy may be destroyed first; the QPointer is null then.
    if (buddy != nullptr) {
        buddy->removeEventFilter(this);
    }
}

// The bounds may come in reverse order, but std::clamp needs the smaller one first, hence min and
// max. A position outside the new range is pulled in without asking the handler.
void SpinButtonCtrl::SetRange32(int newLower, int newUpper)
{
    lower = newLower;
    upper = newUpper;
    position = std::clamp(position, std::min(lower, upper), std::max(lower, upper));
}

void SpinButtonCtrl::GetRange32(int& outLower, int& outUpper) const
{
    outLower = lower;
    outUpper = upper;
}

int SpinButtonCtrl::SetPos32(int newPosition)
{
    const int previous = position;
    position = std::clamp(newPosition, std::min(lower, upper), std::max(lower, upper));
    return previous;
}

void SpinButtonCtrl::SetAccel(const std::vector<Accel>& table)
{
    // An empty table is ignored because CurrentIncrement reads the first entry unconditionally.
    if (!table.empty()) {
        accelerations = table;
    }
}

void SpinButtonCtrl::SetBuddy(QWidget* newBuddy)
{
    if (buddy != nullptr) {
        buddy->removeEventFilter(this);
    }
    buddy = newBuddy;
    if (buddy != nullptr) {
        buddy->installEventFilter(this);
    }
}

// The last entry whose time has been reached wins, so the table has to be in ascending order of
// seconds. With the default table a hold of 3 s steps by 5 and one of 5 s by 20. With no arrow
// held the time counts as 0.
int SpinButtonCtrl::CurrentIncrement() const
{
    const qint64 seconds = (pressedDirection != 0 && heldFor.isValid()) ? heldFor.elapsed() / 1000 : 0;
    std::uint32_t increment = accelerations.front().increment;
    for (const Accel& entry : accelerations) {
        if (static_cast<qint64>(entry.seconds) <= seconds) {
            increment = entry.increment;
        }
    }
    return static_cast<int>(increment);
}

void SpinButtonCtrl::Step(int direction)
{
    // The up arrow moves towards the upper end of the range, whichever way round it is.
    const int towardsUpper = lower <= upper ? 1 : -1;
    const int delta = direction * towardsUpper * CurrentIncrement();
    // The position is read before the handler runs. When the handler returns 0, the move starts
    // from this value, even if the handler has set another position itself. The delta it sees is
    // not yet cut to the range.
    const int from = position;
    const int result = deltaPosHandler ? deltaPosHandler(from, delta) : 0;
    if (result == 0) {
        SetPos32(from + delta);
    }
}

void SpinButtonCtrl::Repeat()
{
    if (pressedDirection == 0) {
        repeatTimer.stop();
        return;
    }
    // Shortens the first, longer delay to the steady rate.
    repeatTimer.setInterval(kRepeatIntervalMs);
    Step(pressedDirection);
}

QSize SpinButtonCtrl::sizeHint() const { return {16, 32}; }

void SpinButtonCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int half = height() / 2;
    // The lower half takes the odd pixel: a height of 33 gives 16 and 17.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        const int direction = i == 0 ? 1 : -1;
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        if (pressedDirection == direction) {
            button.state |= QStyle::State_Sunken;
        } else {
            button.state |= QStyle::State_Raised;
        }
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        // A quarter of the shorter side, at least 2 pixels: the hinted size of 16 by 32 gives
        // halves of 16 by 16 and an arrow of 8 by 8.
        const int inset = std::max(2, std::min(halves[i].width(), halves[i].height()) / 4);
        arrow.rect = halves[i].adjusted(inset, inset, -inset, -inset);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &arrow,
                               &painter, this);
    }
}

void SpinButtonCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressedDirection = event->position().y() < height() / 2 ? 1 : -1;
    // The clock must start before Step, or the first step could use the increment of the previous
    // hold.
    heldFor.start();
    update();
    Step(pressedDirection);
    // Sets the long delay again, as Repeat left the timer at the short one.
    repeatTimer.start(kFirstRepeatDelayMs);
}

void SpinButtonCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressedDirection = 0;
        repeatTimer.stop();
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void SpinButtonCtrl::changeEvent(QEvent* event)
{
    // A disabled widget gets no mouse release, so the hold has to end here or the timer would go
    // on stepping.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        pressedDirection = 0;
        repeatTimer.stop();
    }
    QWidget::changeEvent(event);
}

bool SpinButtonCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy && arrowKeys && isEnabled() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? 1 : -1);
            // Consumes the key, so the buddy does not also act on it, such as by moving its caret.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvane
