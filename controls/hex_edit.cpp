// The hex view's Qt face: the widget's events handed to the view, its painting, caret, scroll bars and clipboard.
#include "controls/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "controls/cell_height_font.h"

namespace corvane {

namespace {

// One line per paint with the top index and the selection anchor; off unless enabled with
// QT_LOGGING_RULES="corvane.hexedit.debug=true".
Q_LOGGING_CATEGORY(lcHexEdit, "corvane.hexedit", QtWarningMsg)

// Rows are as high as the font's character cell: 16 pixels.
constexpr int kFontCellHeight = 16;

// "Courier New" in a 16-pixel cell, or the desktop's fixed-pitch face when nothing fixed-pitch stands for
// that name.
QFont MakeViewFont()
{
    QFont viewFont(QStringLiteral("Courier New"));
    viewFont.setStyleHint(QFont::Monospace);
    viewFont.setFixedPitch(true);
    viewFont.setWeight(QFont::Normal);
    if (!QFontInfo(viewFont).fixedPitch()) {
        viewFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        viewFont.setWeight(QFont::Normal);
    }
    viewFont.setItalic(false);
    viewFont.setUnderline(false);
    viewFont.setStrikeOut(false);
    return FitCellHeight(viewFont, kFontCellHeight);
}

HexKey KeyOf(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return HexKey::Left;
    case Qt::Key_Right:
        return HexKey::Right;
    case Qt::Key_Up:
        return HexKey::Up;
    case Qt::Key_Down:
        return HexKey::Down;
    case Qt::Key_PageUp:
        return HexKey::PageUp;
    case Qt::Key_PageDown:
        return HexKey::PageDown;
    case Qt::Key_Home:
        return HexKey::Home;
    case Qt::Key_End:
        return HexKey::End;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return HexKey::Tab;
    case Qt::Key_Insert:
        return HexKey::Insert;
    case Qt::Key_Delete:
        return HexKey::Delete;
    default:
        return HexKey::Other;
    }
}

// The character a key press types, as the character message would carry it; -1 when it types none.
// Ctrl with a letter gives the control codes 1 to 26 (Ctrl+C is 3, Ctrl+V 22, Ctrl+X 24, Ctrl+Z 26).
int CharacterCode(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_Delete || key == Qt::Key_Insert)
        return -1;
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const bool alt = event.modifiers() & Qt::AltModifier;
    if (ctrl && !alt)
        return (key >= Qt::Key_A && key <= Qt::Key_Z) ? key - Qt::Key_A + 1 : -1;
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Escape:
        return 0x1B;
    default:
        break;
    }
    const QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() == 0x7F)
        return -1;
    return text.at(0).unicode();
}

HexPoint PointOf(const QMouseEvent& event)
{
    const QPoint point = event.position().toPoint();
    return HexPoint{point.x(), point.y()};
}

// The view's runs of cells on a QPainter. Every character is drawn at the left of its own cell of the grid that
// the caret and the mouse use, whatever the font's own advance: a run of text at a fractional advance would
// drift from the grid along the row.
class PainterCanvas final : public HexViewCanvas {
public:
    PainterCanvas(QPainter& painter, const QPalette& colours, int charWidth, int lineHeight)
        : painter(painter), colours(colours), charWidth(charWidth), lineHeight(lineHeight)
    {
    }

    void DrawCells(int x, int y, std::string_view text, HexCellColours cellColours) override
    {
        QColor textColour = Qt::black;
        QColor background = Qt::white;
        if (cellColours == HexCellColours::Selected) {
            textColour = colours.color(QPalette::HighlightedText);
            background = colours.color(QPalette::Highlight);
        } else if (cellColours == HexCellColours::AfterSelection) {
            textColour = colours.color(QPalette::Text);
            background = colours.color(QPalette::Base);
        }
        painter.fillRect(QRect(x, y, static_cast<int>(text.size()) * charWidth, lineHeight), background);
        painter.setPen(textColour);
        const int baseline = y + painter.fontMetrics().ascent();
        for (std::size_t cell = 0; cell < text.size(); ++cell) {
            if (text[cell] != ' ')
                painter.drawText(x + static_cast<int>(cell) * charWidth, baseline, QString(QLatin1Char(text[cell])));
        }
    }

private:
    QPainter& painter;
    const QPalette& colours;
    int charWidth;
    int lineHeight;
};

} // namespace

HexEdit::HexEdit(QWidget* parent) : QAbstractScrollArea(parent), font(MakeViewFont())
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setEnabled(false);
    horizontalScrollBar()->setEnabled(false);
    // The paint covers the whole area; the background is never erased separately.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &HexEdit::OnVerticalBarAction);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &HexEdit::OnHorizontalBarAction);
}

HexEdit::~HexEdit() = default;

// ---------------------------------------------------------------------------------------------------------
// Events

bool HexEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key goes to the view while it has the focus; Alt combinations stay with the dialog's mnemonics.
        if (!(static_cast<QKeyEvent*>(event)->modifiers() & Qt::AltModifier)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab) {
            keyPressEvent(keyEvent);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool HexEdit::focusNextPrevChild(bool)
{
    return false;
}

void HexEdit::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!core.HasData())
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    core.OnKeyDown(KeyOf(event->key()), shift, ctrl);
    const int code = CharacterCode(*event);
    if (code >= 0)
        core.OnChar(code, ctrl);
}

void HexEdit::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        core.OnLeftButtonDown(PointOf(*event), event->modifiers() & Qt::ShiftModifier);
}

void HexEdit::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    core.OnMouseMove(PointOf(*event), event->buttons() & Qt::LeftButton);
}

void HexEdit::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        core.OnLeftButtonUp();
}

void HexEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

// The wheel scrolls by the desktop's rows a notch (three unless set otherwise).
void HexEdit::wheelEvent(QWheelEvent* event)
{
    event->accept();
    core.OnWheel(event->angleDelta().y(), QApplication::wheelScrollLines());
}

void HexEdit::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

void HexEdit::focusInEvent(QFocusEvent* event)
{
    core.OnSetFocus();
    QAbstractScrollArea::focusInEvent(event);
}

void HexEdit::focusOutEvent(QFocusEvent* event)
{
    core.OnKillFocus();
    QAbstractScrollArea::focusOutEvent(event);
}

void HexEdit::OnVerticalBarAction(int action)
{
    if (settingScrollBars)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        core.VerticalScroll(HexScrollRequest::LineUp);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        core.VerticalScroll(HexScrollRequest::LineDown);
        break;
    case QAbstractSlider::SliderPageStepSub:
        core.VerticalScroll(HexScrollRequest::PageUp);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        core.VerticalScroll(HexScrollRequest::PageDown);
        break;
    case QAbstractSlider::SliderMove:
        core.VerticalScroll(HexScrollRequest::ThumbTrack, verticalScrollBar()->sliderPosition());
        break;
    default:
        core.VerticalScroll(HexScrollRequest::NoChange);
        break;
    }
}

// The horizontal bar never moves the view: its thumb goes back to the start.
void HexEdit::OnHorizontalBarAction(int)
{
    if (settingScrollBars)
        return;
    const bool wasSetting = std::exchange(settingScrollBars, true);
    horizontalScrollBar()->setSliderPosition(0);
    settingScrollBars = wasSetting;
}

void HexEdit::scrollContentsBy(int, int)
{
    // The view follows its top row only; the scroll bars' values are set from it.
}

// ---------------------------------------------------------------------------------------------------------
// Painting: off screen, in one block onto the viewport.

void HexEdit::paintEvent(QPaintEvent*)
{
    QWidget* area = viewport();
    const qreal ratio = area->devicePixelRatioF();
    QImage image(area->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    if (core.HasData()) {
        QPainter painter(&image);
        painter.setFont(font);
        const CellMetrics metrics = Metrics();
        PainterCanvas canvas(painter, palette(), metrics.charWidth, metrics.lineHeight);
        core.Paint(canvas);
        qCDebug(lcHexEdit, "%i %i", core.TopIndex(), core.SelectionAnchor());
        PaintCaret(painter);
    }
    QPainter(area).drawImage(0, 0, image);
}

// The caret is an inverted block, drawn while the widget has the focus.
void HexEdit::PaintCaret(QPainter& painter) const
{
    if (caretShape == CaretShape::None || !caretShown || !hasFocus())
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(QRect(caretAt, caretSize), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---------------------------------------------------------------------------------------------------------
// What the view asks of the widget

HexViewFace::CellMetrics HexEdit::Metrics()
{
    const QFontMetrics metrics(font);
    return CellMetrics{metrics.horizontalAdvance(QLatin1Char('0')), metrics.height()};
}

int HexEdit::ClientWidth()
{
    return viewport()->width();
}

int HexEdit::ClientHeight()
{
    return viewport()->height();
}

void HexEdit::Invalidate()
{
    viewport()->update();
}

void HexEdit::RedrawNow()
{
    viewport()->repaint();
}

void HexEdit::CreateCaret(HexCaretShape shape, int width, int height)
{
    DestroyCaret();
    caretShape = shape;
    caretSize = QSize(width, height);
}

void HexEdit::DestroyCaret()
{
    if (caretShape != CaretShape::None)
        viewport()->update();
    caretShape = CaretShape::None;
    caretShown = false;
}

void HexEdit::MoveCaret(HexPoint at)
{
    caretAt = QPoint(at.x, at.y);
    if (caretShown)
        viewport()->update();
}

void HexEdit::ShowCaret()
{
    if (caretShape == CaretShape::None)
        return;
    caretShown = true;
    viewport()->update();
}

// The bar counts the positions of the top row, so its maximum is the last top row.
void HexEdit::SetVerticalBar(int maximum, int page, int position)
{
    const bool wasSetting = std::exchange(settingScrollBars, true);
    const int rows = maximum + 1;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, rows - page));
    vertical->setPageStep(std::max(1, page));
    vertical->setSingleStep(1);
    vertical->setValue(position);
    vertical->setEnabled(rows > page);
    settingScrollBars = wasSetting;
}

void HexEdit::SetVerticalBarPosition(int position)
{
    const bool wasSetting = std::exchange(settingScrollBars, true);
    verticalScrollBar()->setSliderPosition(position);
    settingScrollBars = wasSetting;
}

void HexEdit::SetHorizontalBar(int maximum)
{
    const bool wasSetting = std::exchange(settingScrollBars, true);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, maximum);
    horizontal->setPageStep(1);
    horizontal->setValue(0);
    horizontal->setEnabled(true);
    settingScrollBars = wasSetting;
}

void HexEdit::TakeFocus()
{
    setFocus(Qt::MouseFocusReason);
}

int HexEdit::DragDistance()
{
    return QApplication::startDragDistance();
}

void HexEdit::CaptureMouse(bool)
{
    // A widget keeps the mouse from a press to its release by itself.
}

void HexEdit::PutOnClipboard(std::span<const std::uint8_t> raw, std::string_view text)
{
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kBinaryDataMimeType),
        QByteArray(reinterpret_cast<const char*>(raw.data()), static_cast<qsizetype>(raw.size())));
    mime->setData(QStringLiteral("text/plain"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    QApplication::clipboard()->setMimeData(mime);
}

bool HexEdit::TakeFromClipboard(std::vector<std::uint8_t>& block)
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return false;
    QByteArray bytes;
    if (mime->hasFormat(QString::fromLatin1(kBinaryDataMimeType))) {
        bytes = mime->data(QString::fromLatin1(kBinaryDataMimeType));
    } else if (mime->hasText()) {
        bytes = mime->text().toUtf8();
    } else {
        return false;
    }
    block.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace corvane
