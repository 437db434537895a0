/*
 * Loads embedded pictures at a density that suits the screen and fits one of them into a page's
 * label. The label's geometry is settled first; the art is then fetched through the loader, which
 * registers the resources before reading them.
 */
#include "ui/resources.h"

#include <QLabel>
#include <QPixmap>
#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE has to be used outside of any namespace.
static void RegisterQuandorResources() {
    Q_INIT_RESOURCE(quandor);
}

namespace quandor {

void InitResources() {
    static std::once_flag once;
    std::call_once(once, RegisterQuandorResources);
}

QPixmap LoadPicture(const QString& path, qreal devicePixelRatio) {
    InitResources();
    if (devicePixelRatio > 1.0) {
        QString sharp = path;
        sharp.insert(sharp.lastIndexOf(u'.'), QStringLiteral("@2x"));
        QPixmap pixmap(sharp);
        if (!pixmap.isNull()) {
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    return QPixmap(path);
}

void PlacePagePicture(QLabel* picture) {
    const QSize kPictureSize(257, 216);
    const QRect area = picture->geometry();
    QSize size = kPictureSize;
    // An area 200 wide and 216 high gives 200 by 168.
    if (size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area.size(), Qt::KeepAspectRatio);
    // QRect::right() is the last column inside, hence the + 1: left 10 and width 300 put the
    // picture at 53.
    picture->setGeometry(QRect(QPoint(area.right() + 1 - size.width(), area.top()), size));
    const qreal ratio = picture->devicePixelRatioF();
    const QPixmap art = LoadPicture(kBitmap137, ratio);
    if (art.isNull()) return;
    if (art.deviceIndependentSize().toSize() == size && art.devicePixelRatio() == ratio) {
        picture->setPixmap(art);
        return;
    }
    // Scaled down to the device pixels of the smaller area, not stretched
    // after.
    QPixmap scaled = art.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    picture->setPixmap(scaled);
}

}  // namespace quandor
