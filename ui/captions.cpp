/*
 * Strips '&' markers from captions so that a button's state can be read from its text, and
 * rebuilds the accessible name from that same plain text whenever a caption is set.
 */
#include "ui/captions.h"

#include <QAbstractButton>
#include <QVariant>

namespace quandor::ui {

QString PlainCaption(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" stands for a literal ampersand.
        if (caption[i] == u'&') {
            // Moves i onto the second '&' so that the loop passes the pair: "A&&B" gives "A&B",
            // "&Start" gives "Start", and a lone '&' at the end is dropped.
            if (i + 1 < caption.size() && caption[i + 1] == u'&') out += u'&', ++i;
            continue;
        }
        out += caption[i];
    }
    return out;
}

bool CaptionIs(const QAbstractButton* button, const QString& caption) {
    return button && PlainCaption(button->text()) == caption;
}

namespace {
void NameAfterCaption(QAbstractButton* button) {
    const QString purpose = button->property("accessiblePurpose").toString();
    if (!purpose.isEmpty())
        button->setAccessibleName(purpose + QStringLiteral(", ") + PlainCaption(button->text()));
}
}  // namespace

void SetCaption(QAbstractButton* button, const QString& caption) {
    button->setText(caption);
    NameAfterCaption(button);
}

void NameStateButtons(const QWidget* root) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) NameAfterCaption(button);
}

}  // namespace quandor::ui
