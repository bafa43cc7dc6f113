#pragma once

#include <QString>

namespace invoice {

// The general number format with at most 15 significant digits: no thousands separators, no
// trailing zeros, the decimal separator only when a fraction remains; fixed notation for at
// most 15 digits before the separator and a magnitude of at least one ten-thousandth,
// otherwise scientific ("1E-5", "1.5E15"). The separator is the locale's unless one is given.
QString numberText(double value);
QString numberText(double value, const QString& decimalSeparator);

}  // namespace invoice
