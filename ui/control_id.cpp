/*
 * Finds a control by number through a recursive search of root's descendants, returning the first
 * match or null.
 */
#include "ui/control_id.h"

#include <QVariant>
#include <QWidget>

namespace quandor::ui {

QWidget* FindControl(const QWidget* root, int id) {
    if (!root) return nullptr;
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const QVariant v = w->property("controlId");
        if (v.isValid() && v.toInt() == id) return w;
    }
    return nullptr;
}

}  // namespace quandor::ui
