#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace quandor::ui {

namespace {

// The test page's template, the largest page.
constexpr QSize kLargestPageUnits(470, 217);
// What the main window adds around a page, in pixels: its margins on the
// test page and, above, the window system's caption bar (an estimate: it is
// not known before the window is shown).
constexpr QSize kMainWindowExtra(30, 85 + 40);
constexpr int kLargestPoints = 10;
constexpr int kSmallestPoints = 6;

}  // namespace

QSize LargestWindowSize(const QFont& font) {
    return DialogUnitsToPixels(QRect(QPoint(0, 0), kLargestPageUnits), font).size() +
           kMainWindowExtra;
}

QFont DialogFont() {
    QFont font = PreferredFont();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return font;
    const QSize room = screen->availableGeometry().size();
    // Half points, from the largest down, until the largest window fits.
    for (int half = 2 * kLargestPoints; half > 2 * kSmallestPoints; --half) {
        font.setPointSizeF(half / 2.0);
        const QSize need = LargestWindowSize(font);
        if (need.width() <= room.width() && need.height() <= room.height()) return font;
    }
    font.setPointSizeF(kSmallestPoints);
    return font;
}

QFont PreferredFont() {
    QFont font;
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(kLargestPoints);
    return font;
}

QRect DialogUnitsToPixels(const QRect& units, const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the Latin alphabet, as the desktop dialog manager
    // measures its base unit.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double cx = fm.horizontalAdvance(alphabet) / 52.0;
    const double cy = fm.height();
    auto sx = [cx](int v) { return static_cast<int>(v * cx / 4.0 + 0.5); };
    auto sy = [cy](int v) { return static_cast<int>(v * cy / 8.0 + 0.5); };
    return QRect(sx(units.x()), sy(units.y()), sx(units.width()), sy(units.height()));
}

void ApplyDialogUnits(QWidget* root) {
    if (!root) return;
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
