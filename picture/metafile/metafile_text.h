#pragma once

// Text in metafiles: 8-bit text is in the character set of the font it is drawn in.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <map>
#include <memory>

namespace invoice::metafile {

constexpr quint8 kAnsiCharset = 0;
constexpr quint8 kDefaultCharset = 1;
constexpr quint8 kSymbolCharset = 2;
constexpr quint8 kShiftJisCharset = 128;
constexpr quint8 kHangulCharset = 129;
constexpr quint8 kJohabCharset = 130;
constexpr quint8 kGb2312Charset = 134;
constexpr quint8 kChineseBig5Charset = 136;

// Turns 8-bit text into Unicode by a font's character set: ANSI (and default) as windows-1252,
// CHINESEBIG5 as code page 950, the other Windows character sets by their code pages, and
// symbol text as the private-use characters U+F020 to U+F0FF that symbol fonts answer to.
class CharsetDecoder {
  public:
    QString decode(QByteArrayView bytes, quint8 charset);

  private:
    std::map<quint8, std::unique_ptr<QStringDecoder>> decoders_;
};

// The Unicode character that the Symbol font shows for a code (0x20 to 0xFF, or the same codes
// in U+F020 to U+F0FF): Greek letters, mathematical signs, arrows. A space for unused codes;
// other characters unchanged.
char16_t symbolToUnicode(char16_t code);

}  // namespace invoice::metafile
