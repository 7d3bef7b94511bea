/*
 * Finds the application's strings and pictures by id and hands them out as Qt objects. Pictures
 * are SVG files drawn into pixmaps at the sizes needed. An unknown id gives an empty object and no
 * error. Both picture functions register the resources first, because the ":/" paths cannot be
 * opened before that.
 */
#include "app/dialog_resources.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources are in a static library: they are registered on first use.
// (At file scope: the registration function is a global one.)
static void InitialiseResources()
{
    // A local static is initialised once, so later calls cost next to nothing.
    static const bool done = [] {
        Q_INIT_RESOURCE(corvane_setup);
        return true;
    }();
    (void)done;
}

namespace corvane {

namespace {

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
    // A new pixmap's pixels are undefined; without the fill, the parts the drawing leaves
    // uncovered would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

QString LoadResourceString(int id)
{
    const char* text = ResourceString(id);
    return text != nullptr ? QString::fromUtf8(text) : QString();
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
    // Each size is drawn from the vector picture itself, which stays sharper than scaling one
    // pixmap.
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
    // A picture of 200 x 100 asked to fit 80 x 80 is drawn at 80 x 40.
    return Render(renderer, renderer.defaultSize().scaled(fit, Qt::KeepAspectRatio));
}

}  // namespace corvane
