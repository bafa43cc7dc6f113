#pragma once

#include <QString>

namespace invoice {

// The message as the error box shows it: a full stop is added when the message is not empty
// and its last character's code is greater than that of the full stop.
QString withFullStop(const QString& message);

// A message as it may be shown on a terminal or in a box, whatever a server echoed into it from
// what was typed: a run of more than 100 characters without a blank keeps its first 60 and last
// 20 with "…[N characters left out]…" between them, a message still longer than 2000
// characters its first 2000 with "…[N characters left out]" after them; then every control
// character but the line feed and the tab, and the characters that turn the direction of text,
// show as escapes (\x1B, \u202E).
QString shownMessage(const QString& message);

// Text from outside the program (an invoice number, a statement, a value of the database) as it
// may stand on a terminal: the escapes of shownMessage, and nothing left out.
QString escapedText(const QString& text);

// A line of --verbose: escapedText, with a carriage return (the line ends of a statement as sent)
// shown as \r.
QString shownLogLine(const QString& text);

// The title of every message box: the program file's name up to its first full stop, every
// letter after the first in lower case.
QString applicationTitle(const QString& programPath);

// The message shown when an invoice has no lines.
QString noDataMessage();

}  // namespace invoice
