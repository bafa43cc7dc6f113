#include "fonts.h"

namespace invoice {

QString substituteFamily(const QString& face) {
    if (face == QStringLiteral("細明體")) {
        return QStringLiteral("AR PL UMing TW");
    }
    if (face == QStringLiteral("標楷體")) {
        return QStringLiteral("AR PL UKai TW");
    }
    if (face == QLatin1String("Arial") || face == QLatin1String("MS Sans Serif")) {
        return QStringLiteral("Liberation Sans");
    }
    return face;
}

namespace {

QFont baseFont(const FontSpec& spec) {
    QFont font(substituteFamily(spec.face));
    font.setBold(spec.bold);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setKerning(false);
    return font;
}

}  // namespace

QFont deviceFont(const FontSpec& spec) {
    QFont font = baseFont(spec);
    font.setPointSizeF(spec.pointSize);
    return font;
}

}  // namespace invoice
