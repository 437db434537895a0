#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QPixmap;

namespace quandor {

// The pictures of the resources, as paths in the embedded resource file.
inline const QString kBitmap136 = QStringLiteral(":/res/bitmap136.png");  // launcher background
inline const QString kBitmap137 = QStringLiteral(":/res/bitmap137.png");  // the pages' picture
inline const QString kIcon138 = QStringLiteral(":/res/icon138.png");
inline constexpr QSize kBitmap136Size(600, 405);

// A picture for a screen of the given device pixel ratio: above 1x, the one
// drawn at twice the size (the "@2x" file beside it), so that it is scaled
// down, never up; its size in the window's units is the same either way.
QPixmap LoadPicture(const QString& path, qreal devicePixelRatio);

// Registers the embedded resources. They live in a static library, whose
// registration the linker would otherwise drop; every window that shows a
// picture calls this first. Safe to call more than once.
void InitResources();

// Shows bitmap 137 in a page's picture label: at its pixel size at the top
// right of the area the template leaves it, or scaled down when a small font
// shrinks the area below it, rather than drawn over the groups.
void PlacePagePicture(QLabel* picture);

}  // namespace quandor
