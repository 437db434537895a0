#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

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

// A button whose caption holds a state says what it is for in its dynamic
// property "accessiblePurpose" (set in the templates): a screen reader hears
// the purpose and the state together, "Pattern, STOP", where the caption
// alone would be one of several "START"s. Sets the caption and that name.
void SetCaption(QAbstractButton* button, const QString& caption);
// Names every such button under root after its caption as the template left it.
void NameStateButtons(const QWidget* root);

}  // namespace quandor::ui
