// An up-down control: a pair of arrow buttons that steps a position inside a
// range. Before it moves, it asks its owner through the delta-position
// handler, which sees the current position and the requested change and may
// refuse the move by returning non-zero. It may have a buddy window, whose
// Up and Down keys step it when arrow keys are on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace corvane {

class SpinButtonCtrl : public QWidget {
    Q_OBJECT

public:
    // After `seconds` of holding an arrow, each step moves by `increment`.
    struct Accel {
        std::uint32_t seconds = 0;
        std::uint32_t increment = 1;
    };
    using DeltaPosHandler = std::function<int(int position, int delta)>;

    explicit SpinButtonCtrl(QWidget* parent = nullptr);
    ~SpinButtonCtrl() override;

    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    // Sets the position, held inside the range; returns the previous one.
    int SetPos32(int position);
    int GetPos32() const { return position; }
    void SetAccel(const std::vector<Accel>& table);
    const std::vector<Accel>& GetAccel() const { return accelerations; }
    // The window this control works for; nullptr for none.
    void SetBuddy(QWidget* buddy);
    QWidget* GetBuddy() const { return buddy; }
    void SetArrowKeys(bool on) { arrowKeys = on; }
    void SetDeltaPosHandler(DeltaPosHandler handler) { deltaPosHandler = std::move(handler); }

    // One step, as a click on an arrow: +1 the up arrow, -1 the down arrow.
    void Step(int direction);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int CurrentIncrement() const;
    void Repeat();

    int lower = 0;
    int upper = 100;
    int position = 0;
    std::vector<Accel> accelerations{{0, 1}, {2, 5}, {5, 20}};
    QPointer<QWidget> buddy;
    bool arrowKeys = false;
    DeltaPosHandler deltaPosHandler;
    int pressedDirection = 0;  // the arrow held down, 0 for none
    QElapsedTimer heldFor;
    QTimer repeatTimer;
};

}  // namespace corvane
