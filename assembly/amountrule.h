#pragma once

// The amount of a quantity at a price, in whole cents, worked out the same on every machine.
//
// The rule: q × p, times 100, plus one half (minus one half for a negative product), each of
// the three steps rounded to a 64-bit significand (to nearest, ties to even), cut toward zero
// to whole cents; the amount is the cents divided by 100, rounded to a 64-bit significand and
// then to double. This is what the x87 extended precision does on the machines the rule was
// first written for; here every step is exact integer arithmetic with the rounding made
// explicit, so the same bits come out on any processor and compiler.
//
// Plain C++ without Qt, so that it can be built alone for another architecture.

#include <cstdint>
#include <optional>

namespace invoice {

// The whole cents of q × p, or nothing when either is not finite or the cents reach
// 2^63 - 1 in magnitude.
std::optional<std::int64_t> amountCents(double quantity, double price);

// The amount of a number of cents: cents / 100 rounded to a 64-bit significand, then to
// double (2.67 for 267, -0.3 for -30).
double centsToAmount(std::int64_t cents);

}  // namespace invoice
