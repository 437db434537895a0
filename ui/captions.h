#pragma once

#include <QString>

class QAbstractButton;

namespace quandor::ui {

// Some desktop styles add '&' shortcut markers to button captions; states
// held in captions ("START"/"STOP") are compared without them.
QString PlainCaption(const QString& caption);
bool CaptionIs(const QAbstractButton* button, const QString& caption);

}  // namespace quandor::ui
