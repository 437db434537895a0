/*
 * Turns the dialog-unit sizes and rectangles stored in a window's dynamic properties into pixels,
 * scaled by the metrics of the window's own font.
 */
#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QVariant>
#include <QWidget>

namespace quandor::ui {

QFont DialogFont() {
    QFont font;
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(10);
    return font;
}

QRect DialogUnitsToPixels(const QRect& units, const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the Latin alphabet, as the desktop dialog manager
    // measures its base unit.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Divides by the 52 letters measured and stays a double, since a fraction lost here would grow
    // with every coordinate multiplied by it.
    const double cx = fm.horizontalAdvance(alphabet) / 52.0;
    const double cy = fm.height();
    // With cx = 6, a width of 50 units becomes 75 pixels, and 5 units give 7.5, which rounds to 8.
    auto sx = [cx](int v) { return static_cast<int>(v * cx / 4.0 + 0.5); };
    auto sy = [cy](int v) { return static_cast<int>(v * cy / 8.0 + 0.5); };
    return QRect(sx(units.x()), sy(units.y()), sx(units.width()), sy(units.height()));
}

void ApplyDialogUnits(QWidget* root) {
    if (!root) return;
    // One font scales the window and its descendants alike, so a child with a font of its own
    // still lines up with the rest.
    const QFont font = root->font();
    const QVariant size = root->property("dluSize");
    if (size.isValid()) {
        const QRect px = DialogUnitsToPixels(QRect(QPoint(0, 0), size.toSize()), font);
        root->setFixedSize(px.size());
    }
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const QVariant r = w->property("dluRect");
        if (r.isValid()) w->setGeometry(DialogUnitsToPixels(r.toRect(), font));
    }
}

}  // namespace quandor::ui
