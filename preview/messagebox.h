#pragma once

#include <QString>

class QWidget;

namespace invoice {

// The program's message boxes: the application title, one "OK", and at least as wide as the
// title bar needs to show the caption beside the window manager's buttons. Each returns when
// the user dismisses it.

// The error box: an error icon and the message with the full-stop rule.
void showErrorBox(QWidget* parent, const QString& message);

// The warning box: a warning icon and the message with the full-stop rule.
void showWarningBox(QWidget* parent, const QString& message);

// The plain box of the invoice without lines.
void showNoDataBox(QWidget* parent);

}  // namespace invoice
