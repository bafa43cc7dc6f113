#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

namespace invoice {

// Width of a text in design pixels (96 to the inch) as it is drawn.
using TextWidth = std::function<double(QStringView)>;

// Breaks a text into the lines of a box boxWidth design pixels wide:
// - line feeds are dropped; a carriage return starts a new paragraph;
// - a word runs up to and including the next blank, hyphen or double-byte character; the blank
//   counts in its width; closing punctuation (。，、；：？！）」』, their half-width forms and the
//   full stop) never begins a word, it goes with the character before it;
// - a line fits when its width is no more than the box width;
// - a word too wide for a line of its own is cut: at the start of an empty line it keeps the
//   characters from the left while the line stays narrower than the box; after a line that was
//   just ended, characters go from its end until it fits; the rest of the word is dropped;
// - every paragraph ends its last line, so an empty text gives one empty line.
std::vector<QString> breakIntoLines(const QString& text, double boxWidth, const TextWidth& width);

}  // namespace invoice
