#include "numbertext.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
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
    // Fifteen significant digits: d.dddddddddddddde±x
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    const bool negative = buffer[0] == '-';
    const char* p = buffer + (negative ? 1 : 0);
    QString digits;
    digits += QLatin1Char(p[0]);
    for (const char* d = p + 2; *d != 'e'; ++d) {
        digits += QLatin1Char(*d);
    }
    const int exponent = std::atoi(std::strchr(p, 'e') + 1);
    while (digits.size() > 1 && digits.endsWith(u'0')) {
        digits.chop(1);
    }

    QString text;
    if (negative) {
        text += u'-';
    }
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
        text += digits.left(1);
        if (digits.size() > 1) {
            text += decimalSeparator + digits.mid(1);
        }
        text += u'E' + QString::number(exponent);
    }
    return text;
}

}  // namespace invoice
