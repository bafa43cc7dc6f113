#pragma once

#include <QString>

namespace invoice {

// The message as the error box shows it: a full stop is added when the message is not empty
// and its last character's code is greater than that of the full stop.
QString withFullStop(const QString& message);

// The title of every message box: the program file's name up to its first full stop, every
// letter after the first in lower case.
QString applicationTitle(const QString& programPath);

// The message shown when an invoice has no lines.
QString noDataMessage();

}  // namespace invoice
