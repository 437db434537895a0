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

void PlacePagePicture(QLabel* picture) {
    const QSize kPictureSize(257, 216);
    const QRect area = picture->geometry();
    QSize size = kPictureSize;
    if (size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area.size(), Qt::KeepAspectRatio);
    picture->setGeometry(QRect(QPoint(area.right() + 1 - size.width(), area.top()), size));
    InitResources();
    const QPixmap art(kBitmap137);
    if (!art.isNull())
        picture->setPixmap(art.size() == size
                               ? art
                               : art.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace quandor
