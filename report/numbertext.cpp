/*
 * Formats a double in the general number format. NaN, the infinities and zero get fixed texts. Any
 * other value is written by to_chars in scientific notation with fifteen significant digits.
 * Trailing zeros are then dropped, and the text is rebuilt in fixed or E notation depending on the
 * decimal exponent. The one-argument form uses the current locale's decimal point.
 */
#include "numbertext.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace invoice {

QString numberText(double value) {
    return numberText(value, QLocale().decimalPoint());
}

QString numberText(double value, const QString& decimalSeparator) {
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    // Fifteen significant digits: d.dddddddddddddde±x (correctly rounded, as printf's %.14e)
    char buffer[40];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    *written.ptr = '\0';
    const bool negative = buffer[0] == '-';
    const char* p = buffer + (negative ? 1 : 0);
    const char* e = std::strchr(p, 'e');
    char significant[16];
    qsizetype count = 0;
    // The digit before the point and the fourteen after it, skipping the point at p[1], fill at
    // most 15 of significant's 16 bytes.
    significant[count++] = p[0];
    for (const char* d = p + 2; d < e; ++d) {
        significant[count++] = *d;
    }
    while (count > 1 && significant[count - 1] == '0') {
        --count;
    }
    const QString digits = QString::fromLatin1(significant, count);
    const int exponent = std::atoi(e + 1);

    QString text;
    if (negative) {
        text += u'-';
    }
    // Examples with digits "15": exponent 0 gives "1.5", exponent 2 gives "150" and exponent -2
    // gives "0.015".
    if (exponent < 15 && exponent >= -4) {
        if (exponent >= 0) {
            const qsizetype intDigits = exponent + 1;
            if (digits.size() <= intDigits) {
                text += digits + QString(intDigits - digits.size(), u'0');
            } else {
                text += digits.left(intDigits) + decimalSeparator + digits.mid(intDigits);
            }
        } else {
            text += u'0' + decimalSeparator + QString(-exponent - 1, u'0') + digits;
        }
    } else {
        // For example, 1.5e15 gives "1.5E15" and 1e-5 gives "1E-5".
        text += digits.left(1);
        if (digits.size() > 1) {
            text += decimalSeparator + digits.mid(1);
        }
        text += u'E' + QString::number(exponent);
    }
    return text;
}

}  // namespace invoice
