#pragma once

#include <QString>
#include <QStringView>

namespace invoice {

// Sizes and limits of texts are measured in bytes of code page 950 (Big5): a character that
// the code page holds in one byte counts one, a double-byte character counts two, and so does
// a character that the code page cannot encode (it would need a double-byte stand-in).

// Size in code page 950 bytes of one character, given as its code point.
int cp950CharSize(char32_t codePoint);

// Size in code page 950 bytes of a text.
int cp950Size(QStringView text);

// The longest run of whole characters from the start of text whose size is at most maxBytes.
// A character is never split in two, and a surrogate pair stays whole.
QString cp950Cut(const QString& text, int maxBytes);

}  // namespace invoice
