/*
 * Supports windows built from templates: finds controls by number, compares captions, lays a
 * window out and moves integers between edits and variables. ApplyDialogUnits passes the window's
 * size and its descendants' rectangles through DialogUnitsToPixels, measured with the font root
 * has at that moment, so the font must be set first. The functions keep no state of their own
 * between calls.
 */
#include "ui/controls.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include "ui/message.h"

namespace quandor::ui {

QWidget* FindControl(const QWidget* root, int id) {
    if (!root) return nullptr;
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const QVariant v = w->property("controlId");
        // An invalid QVariant converts to 0, so without the isValid() test a search for ID 0 would
        // match the first widget that has no "controlId".
        if (v.isValid() && v.toInt() == id) return w;
    }
    return nullptr;
}

QString PlainCaption(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" stands for a literal ampersand.
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') out += u'&', ++i;
            continue;
        }
        out += caption[i];
    }
    return out;
}

bool CaptionIs(const QAbstractButton* button, const QString& caption) {
    // A null button matches no caption, so the result of a failed lookup can be passed straight
    // in.
    return button && PlainCaption(button->text()) == caption;
}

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
    const double cx = fm.horizontalAdvance(alphabet) / 52.0;
    const double cy = fm.height();
    // Adding 0.5 before the cast rounds to the nearest pixel: with cx = 7, 5 units give 8.75,
    // which becomes 9 and not 8.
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
        // The rectangle is relative to the widget's direct parent, so a nested control is placed
        // within its container and not within root.
        if (r.isValid()) w->setGeometry(DialogUnitsToPixels(r.toRect(), font));
    }
}

bool ExchangeInt(QLineEdit* edit, int& value, bool save) {
    if (!edit) return false;
    if (!save) {
        edit->setText(QString::number(value));
        return true;
    }
    bool ok = false;
    // Parses into a local so that a refused entry leaves value alone. Empty text, "12a" and
    // "3000000000", which overflows an int, all clear ok.
    const int parsed = edit->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        ShowMessage(edit->window(), QStringLiteral("Please enter an integer."));
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace quandor::ui
