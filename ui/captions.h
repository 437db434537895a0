#pragma once

#include <QString>

class QAbstractButton;

namespace quandor::ui {

// Some desktop styles add '&' shortcut markers to button captions; states
// held in captions ("START"/"STOP") are compared without them.
QString PlainCaption(const QString& caption);
bool CaptionIs(const QAbstractButton* button, const QString& caption);

// The captions the pages switch their buttons between: a run's START and
// STOP, an output's ON and OFF.
inline const QString kCaptionStart = QStringLiteral("START");
inline const QString kCaptionStop = QStringLiteral("STOP");
inline const QString kCaptionOn = QStringLiteral("ON");
inline const QString kCaptionOff = QStringLiteral("OFF");

}  // namespace quandor::ui
