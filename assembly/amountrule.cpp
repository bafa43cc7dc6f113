#include "amountrule.h"

#include <bit>
#include <cmath>

namespace invoice {
namespace {

// An unsigned 128-bit integer of two 64-bit halves: the exact products and sums of the rule.
struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

constexpr std::uint64_t kLow32 = 0xFFFF'FFFFu;

U128 multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & kLow32;
    const std::uint64_t a1 = a >> 32;
    const std::uint64_t b0 = b & kLow32;
    const std::uint64_t b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0;
    const std::uint64_t p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0;
    const std::uint64_t p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kLow32)};
}

U128 add(U128 a, U128 b) {
    U128 sum{a.hi + b.hi, a.lo + b.lo};
    sum.hi += sum.lo < a.lo ? 1 : 0;
    return sum;
}

// Shifts by 0 to 127 bits.
U128 shiftLeft(U128 x, int n) {
    if (n == 0) {
        return x;
    }
    if (n >= 64) {
        return {x.lo << (n - 64), 0};
    }
    return {(x.hi << n) | (x.lo >> (64 - n)), x.lo << n};
}

U128 shiftRight(U128 x, int n) {
    if (n == 0) {
        return x;
    }
    if (n >= 64) {
        return {0, x.hi >> (n - 64)};
    }
    return {x.hi >> n, (x.lo >> n) | (x.hi << (64 - n))};
}

int bitLength(U128 x) {
    return x.hi != 0 ? 64 + std::bit_width(x.hi) : std::bit_width(x.lo);
}

bool bit(U128 x, int n) {
    return n >= 64 ? ((x.hi >> (n - 64)) & 1) != 0 : ((x.lo >> n) & 1) != 0;
}

// Whether any of the bits below bit n (0 to 128) is set.
bool anyBelow(U128 x, int n) {
    if (n >= 128) {
        return x.hi != 0 || x.lo != 0;
    }
    if (n > 64) {
        return x.lo != 0 || (x.hi & ((std::uint64_t{1} << (n - 64)) - 1)) != 0;
    }
    if (n == 64) {
        return x.lo != 0;
    }
    return n > 0 && (x.lo & ((std::uint64_t{1} << n) - 1)) != 0;
}

// x divided by a small divisor, with the remainder.
U128 divide(U128 x, std::uint32_t divisor, std::uint32_t& remainder) {
    const std::uint64_t limbs[4] = {x.hi >> 32, x.hi & kLow32, x.lo >> 32, x.lo & kLow32};
    std::uint64_t quotient[4] = {};
    std::uint64_t rest = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t current = (rest << 32) | limbs[i];
        quotient[i] = current / divisor;
        rest = current % divisor;
    }
    remainder = static_cast<std::uint32_t>(rest);
    return {(quotient[0] << 32) | quotient[1], (quotient[2] << 32) | quotient[3]};
}

// A magnitude with a 64-bit significand: significand × 2^exponent, the significand's top bit
// set, or zero.
struct Extended {
    std::uint64_t significand = 0;
    int exponent = 0;

    bool isZero() const { return significand == 0; }
    bool operator<(const Extended& other) const {
        return exponent != other.exponent ? exponent < other.exponent
                                          : significand < other.significand;
    }
};

// The exact value x × 2^exponent, plus less than one unit of x's last bit when inexact is
// set, rounded to a 64-bit significand, to nearest, ties to even. An inexact value must have
// more than 64 bits.
Extended roundToExtended(U128 x, int exponent, bool inexact) {
    const int length = bitLength(x);
    if (length == 0) {
        return {};
    }
    if (length <= 64) {
        const int shift = 64 - length;
        return {x.lo << shift, exponent - shift};
    }
    const int dropped = length - 64;
    std::uint64_t significand = shiftRight(x, dropped).lo;
    exponent += dropped;
    const bool half = bit(x, dropped - 1);
    const bool beyondHalf = inexact || anyBelow(x, dropped - 1);
    if (half && (beyondHalf || (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of the top bit
            significand = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return {significand, exponent};
}

Extended multiply(const Extended& a, std::uint64_t b, int bExponent) {
    return roundToExtended(multiply(a.significand, b), a.exponent + bExponent, false);
}

// The sum of two magnitudes, rounded.
Extended add(Extended a, Extended b) {
    if (a.isZero()) {
        return b;
    }
    if (b.isZero()) {
        return a;
    }
    if (a < b) {
        std::swap(a, b);
    }
    // The larger one shifted up by 63 bits keeps the sum below 2^128 and leaves 63 bits below
    // its significand, so bits of the smaller one shifted out lie below the rounding position.
    const U128 large = shiftLeft({0, a.significand}, 63);
    const int gap = a.exponent - b.exponent;  // >= 0
    U128 small;
    bool inexact = false;
    if (gap <= 63) {
        small = shiftLeft({0, b.significand}, 63 - gap);
    } else if (gap - 63 < 64) {
        small = shiftRight({0, b.significand}, gap - 63);
        inexact = anyBelow({0, b.significand}, gap - 63);
    } else {
        inexact = true;
    }
    return roundToExtended(add(large, small), a.exponent - 63, inexact);
}

// A finite double's magnitude as significand × 2^exponent with a 53-bit significand.
Extended fromDouble(double value, int& exponent53) {
    if (value == 0) {
        return {};
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent53 = exponent - 53;
    return {significand, exponent53};
}

// An extended magnitude rounded to double, to nearest, ties to even.
double toDouble(const Extended& x) {
    if (x.isZero()) {
        return 0;
    }
    constexpr int kDropped = 64 - 53;
    std::uint64_t significand = x.significand >> kDropped;
    int exponent = x.exponent + kDropped;
    const bool half = ((x.significand >> (kDropped - 1)) & 1) != 0;
    const bool beyondHalf = (x.significand & ((std::uint64_t{1} << (kDropped - 1)) - 1)) != 0;
    if (half && (beyondHalf || (significand & 1) != 0)) {
        ++significand;
        if (significand == (std::uint64_t{1} << 53)) {
            significand >>= 1;
            ++exponent;
        }
    }
    return std::ldexp(static_cast<double>(significand), exponent);
}

}  // namespace

std::optional<std::int64_t> amountCents(double quantity, double price) {
    if (!std::isfinite(quantity) || !std::isfinite(price)) {
        return std::nullopt;
    }
    const bool negative = std::signbit(quantity) != std::signbit(price);
    int qExponent = 0;
    int pExponent = 0;
    const Extended q = fromDouble(quantity, qExponent);
    const Extended p = fromDouble(price, pExponent);
    Extended product;
    if (!q.isZero() && !p.isZero()) {
        product =
            roundToExtended(multiply(q.significand, p.significand), qExponent + pExponent, false);
    }
    const Extended scaled = product.isZero() ? Extended{} : multiply(product, 100, 0);
    // Plus one half away from zero: the magnitudes add.
    const Extended shifted = add(scaled, Extended{std::uint64_t{1} << 63, -64});
    // Cut toward zero; the whole cents must stay below 2^63 - 1.
    if (shifted.exponent >= 0) {
        return std::nullopt;
    }
    const std::uint64_t whole =
        shifted.exponent <= -64 ? 0 : shifted.significand >> -shifted.exponent;
    constexpr std::uint64_t kLimit = (std::uint64_t{1} << 63) - 1;
    if (whole >= kLimit) {
        return std::nullopt;
    }
    const auto cents = static_cast<std::int64_t>(whole);
    return negative && cents != 0 ? -cents : cents;
}

double centsToAmount(std::int64_t cents) {
    if (cents == 0) {
        return 0;
    }
    const std::uint64_t magnitude = cents < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(cents)
                                              : static_cast<std::uint64_t>(cents);
    // The magnitude shifted up to 127 bits: the quotient by 100 keeps more than 64 bits, and
    // the remainder tells whether it is exact.
    const int shift = 127 - std::bit_width(magnitude);
    std::uint32_t remainder = 0;
    const U128 quotient = divide(shiftLeft({0, magnitude}, shift), 100, remainder);
    const double amount = toDouble(roundToExtended(quotient, -shift, remainder != 0));
    return cents < 0 ? -amount : amount;
}

}  // namespace invoice
