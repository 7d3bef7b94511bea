#include "app/dialog_resources.h"

#include <array>

#include <QPainter>
#include <QSvgRenderer>

// The resources are in a static library: they are registered on first use.
// (At file scope: the registration function is a global one.)
static void InitialiseResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(corvane_setup);
        return true;
    }();
    (void)done;
}

namespace corvane {

namespace {

constexpr std::uint32_t kLabel = 0;

// Template 102: the main window, in template order (the tab and stacking order).
constexpr std::array<DialogControl, 49> kMainControls{{
    {-1, ControlKind::Label, "Firmware CRC:", {167, 26, 85, 14}, kLabel},
    {-1, ControlKind::Label, "Firmware Version:", {167, 43, 85, 14}, kLabel},
    {kIdFirmwareVersion, ControlKind::Edit, "", {259, 41, 75, 14}, kReadOnly | kBorder},
    {kIdFirmwareCrc, ControlKind::Edit, "", {259, 23, 75, 14}, kReadOnly | kBorder},
    {kIdPortList, ControlKind::DropDownList, "", {81, 132, 232, 100}, kSorted | kVerticalScroll},
    {-1, ControlKind::Label, "Port", {18, 134, 51, 14}, kLabel},
    {kIdProgramReader, ControlKind::PushButton, "Program Reader", {345, 22, 94, 23}, kDefaultButton | kHidden},
    {-1, ControlKind::GroupBox, "Corvane NX Reader Information", {159, 10, 345, 98}, 0},
    {-1, ControlKind::GroupBox, "Wiegand Pulse Timing", {327, 212, 163, 107}, 0},
    {-1, ControlKind::GroupBox, "RF", {327, 122, 163, 82}, 0},
    {-1, ControlKind::Label, "Radio Power", {330, 156, 58, 14}, kRightAligned},
    {-1, ControlKind::Label, "dBm", {461, 156, 20, 14}, kLabel},
    {kIdRadioPowerSpin, ControlKind::Spin, "", {443, 145, 11, 36}, kArrowKeys},
    {-1, ControlKind::Label, "Pulse Width", {336, 236, 53, 14}, kRightAligned},
    {-1, ControlKind::Label, "Pulse Period", {338, 281, 53, 14}, kRightAligned},
    {kIdPulseWidthEdit, ControlKind::Edit, "", {394, 235, 39, 12}, kDigitsOnly | kHorizontalScroll},
    {kIdPulsePeriodEdit, ControlKind::Edit, "", {394, 279, 39, 12}, kDigitsOnly | kHorizontalScroll},
    {kIdPulseWidthSpin, ControlKind::Spin, "", {441, 223, 11, 36}, kArrowKeys},
    {kIdPulsePeriodSpin, ControlKind::Spin, "", {441, 267, 11, 36}, kArrowKeys},
    {-1, ControlKind::Label, "\u03bcsec", {459, 236, 20, 14}, kLabel},
    {-1, ControlKind::Label, "\u03bcsec", {459, 279, 20, 14}, kLabel},
    {kIdSetParameters, ControlKind::PushButton, "Set Parameters", {22, 265, 97, 34}, kDefaultButton | kDisabled},
    {kIdRadioPowerEdit, ControlKind::Edit, "", {395, 156, 39, 14}, kDigitsOnly | kHorizontalScroll},
    {kIdConnected, ControlKind::CheckBox, "Connected", {216, 172, 96, 14}, kNotAutomatic},
    {kIdLog, ControlKind::Edit, "", {513, 21, 281, 269}, kMultiLine | kVerticalScroll | kBorder},
    {-1, ControlKind::Label, "RF Module Version:", {167, 60, 85, 14}, kLabel},
    {kIdRfModuleVersion, ControlKind::Edit, "", {259, 59, 75, 14}, kReadOnly | kBorder},
    {-1, ControlKind::Label, "Timed Interval", {139, 236, 59, 14}, kRightAligned},
    {-1, ControlKind::Label, "msec", {274, 234, 25, 14}, kLabel},
    {kIdTimedIntervalSpin, ControlKind::Spin, "", {255, 222, 11, 36}, kArrowKeys},
    {kIdTimedIntervalEdit, ControlKind::Edit, "", {210, 234, 39, 14}, kDigitsOnly | kHorizontalScroll},
    {-1, ControlKind::GroupBox, "Control", {7, 111, 498, 219}, 0},
    {-1, ControlKind::GroupBox, "Comm", {14, 122, 307, 82}, 0},
    {-1, ControlKind::GroupBox, "Reader Actions", {14, 212, 118, 107}, 0},
    {kIdSetDefaults, ControlKind::PushButton, "Set Defaults", {22, 301, 97, 15}, kDefaultButton | kDisabled},
    {-1, ControlKind::GroupBox, "Reader", {137, 212, 185, 107}, 0},
    {-1, ControlKind::GroupBox, "Log", {508, 9, 294, 321}, 0},
    {kIdPause, ControlKind::PushButton, "Pause", {596, 299, 50, 23}, kDefaultButton},
    {kIdClear, ControlKind::PushButton, "Clear", {682, 299, 50, 23}, kDefaultButton},
    {-1, ControlKind::Label, "Buffer Period", {143, 281, 53, 14}, kRightAligned},
    {kIdBufferPeriodEdit, ControlKind::Edit, "", {209, 279, 39, 12}, kDigitsOnly | kHorizontalScroll},
    {kIdBufferPeriodSpin, ControlKind::Spin, "", {255, 267, 11, 36}, kArrowKeys},
    {-1, ControlKind::Label, "sec", {274, 280, 20, 14}, kLabel},
    {kIdGetParameters, ControlKind::PushButton, "Get Parameters", {22, 225, 97, 38}, kDefaultButton | kDisabled},
    {-1, ControlKind::Label, "Baud Rate", {18, 158, 51, 14}, kRightAligned},
    {kIdBaudRateList, ControlKind::DropDownList, "", {81, 157, 62, 100}, kVerticalScroll},
    {kIdModeList, ControlKind::DropDownList, "", {81, 182, 62, 100}, kVerticalScroll},
    {-1, ControlKind::Label, "Mode", {18, 183, 51, 14}, kRightAligned},
    {kIdPicture, ControlKind::Picture, "", {17, 15, 129, 77}, kCentreImage | kTransparent, kReaderPictureId},
}};

constexpr DialogTemplate kMainTemplate{
    kMainTemplateId, "Corvane NX Setup App ", "MS Shell Dlg", 8, 805, 338, kMainControls};

// Template 100: the About box. Its texts are replaced when it opens.
constexpr std::array<DialogControl, 3> kAboutControls{{
    {kIdAboutVersion, ControlKind::Label, "XXXXX, Version XX", {16, 14, 242, 8}, kNoPrefix},
    {kIdAboutNotice, ControlKind::Label, "Notice", {16, 35, 242, 57}, kLabel},
    {kIdOk, ControlKind::PushButton, "OK", {110, 107, 50, 14}, kDefaultButton},
}};

constexpr DialogTemplate kAboutTemplate{
    kAboutTemplateId, "About Corvane NX Setup App", "MS Shell Dlg", 8, 291, 128, kAboutControls};

struct ResourceString {
    int id;
    const char* text;
};

constexpr ResourceString kStringTable[] = {
    {kAboutMenuStringId, "&About Corvane LX Setup App..."},
};

struct ImageResource {
    int id;
    const char* path;
};

constexpr ImageResource kImages[] = {
    {kApplicationIconId, ":/corvane/application_icon.svg"},
    {kReaderPictureId, ":/corvane/reader_picture.svg"},
};

const char* ImagePath(int id)
{
    for (const ImageResource& image : kImages) {
        if (image.id == id) {
            return image.path;
        }
    }
    return nullptr;
}

QPixmap Render(QSvgRenderer& renderer, QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMainTemplate; }
const DialogTemplate& AboutDialogTemplate() { return kAboutTemplate; }

QString LoadResourceString(int id)
{
    for (const ResourceString& entry : kStringTable) {
        if (entry.id == id) {
            return QString::fromUtf8(entry.text);
        }
    }
    return {};
}

QIcon ResourceIcon(int id)
{
    InitialiseResources();
    const char* path = ImagePath(id);
    if (path == nullptr) {
        return {};
    }
    QSvgRenderer renderer{QString::fromUtf8(path)};
    if (!renderer.isValid()) {
        return {};
    }
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(Render(renderer, QSize(side, side)));
    }
    return icon;
}

QPixmap ResourceBitmap(int id, QSize fit)
{
    InitialiseResources();
    const char* path = ImagePath(id);
    if (path == nullptr || fit.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer{QString::fromUtf8(path)};
    if (!renderer.isValid()) {
        return {};
    }
    return Render(renderer, renderer.defaultSize().scaled(fit, Qt::KeepAspectRatio));
}

}  // namespace corvane
