#pragma once

class QWidget;

namespace quandor::ui {

// Controls carry their numeric ID from the templates in the dynamic property
// "controlId"; handlers and tests find them by it.
QWidget* FindControl(const QWidget* root, int id);

template <class T>
T* Control(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

}  // namespace quandor::ui
