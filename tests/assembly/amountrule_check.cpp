// The amount rule against the x87 unit it was first worked out on, and against a table of its
// results carried to another architecture. Plain C++, so that it builds with a cross compiler.
//
//   amountrule_check compare N SEED      N generated pairs, the rule against the x87 unit (x86)
//   amountrule_check write FILE N SEED   N generated pairs and the x87 unit's results (x86)
//   amountrule_check check FILE          the rule against a table that write made
//
// Exits 0 when every pair agrees bit for bit, 1 when one differs, 2 on a usage or file error.
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "amountrule.h"

namespace {

using invoice::amountCents;
using invoice::centsToAmount;

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define INVOICE_HAVE_X87 1
// The reference: the rule's steps on the x87 unit itself, in its 80-bit format (a type of
// its own in GCC on x86, whatever width the compiler gives other floating types).
using X87 = __float80;

std::optional<std::int64_t> x87Cents(double q, double p) {
    if (!std::isfinite(q) || !std::isfinite(p)) {
        return std::nullopt;
    }
    const X87 product = static_cast<X87>(q) * static_cast<X87>(p);
    const X87 scaled = product * static_cast<X87>(100);
    const X87 half = static_cast<X87>(0.5);
    const X87 shifted = scaled < 0 ? scaled - half : scaled + half;
    const X87 limit = static_cast<X87>(std::numeric_limits<std::int64_t>::max());
    if (shifted >= limit || shifted <= -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(shifted);
}

double x87Amount(std::int64_t cents) {
    return static_cast<double>(static_cast<X87>(cents) / static_cast<X87>(100));
}
#endif

std::uint64_t bitsOf(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double fromBits(std::uint64_t b) {
    double d = 0;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// A small generator whose sequence is the same on every machine.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    bool coin() { return (next() & 1) != 0; }
};

[[maybe_unused]] const double kPowersOfTen[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// The double a database decimal of k / 10^places reads as.
[[maybe_unused]] double decimal(std::uint64_t k, int places) {
    return static_cast<double>(k) / kPowersOfTen[places];
}

[[maybe_unused]] double nudge(double d, int ulps) {
    for (; ulps > 0; --ulps) {
        d = std::nextafter(d, std::numeric_limits<double>::infinity());
    }
    for (; ulps < 0; ++ulps) {
        d = std::nextafter(d, -std::numeric_limits<double>::infinity());
    }
    return d;
}

[[maybe_unused]] double randomSignificand(SplitMix64& r, int exponent) {
    const std::uint64_t m = (r.next() >> 11) | (std::uint64_t{1} << 52);
    return std::ldexp(static_cast<double>(m), exponent - 52);
}

struct Pair {
    double q;
    double p;
};

// The pairs: realistic invoices, and the cases that make the rule hard.
[[maybe_unused]] Pair generate(SplitMix64& r, std::uint64_t i) {
    switch (i % 8) {
        case 0: {  // quantities with up to four places, prices with two to six
            const double q = decimal(1 + r.below(100000), static_cast<int>(r.below(5)));
            return {q, decimal(r.below(100000000), 2 + static_cast<int>(r.below(5)))};
        }
        case 1: {  // products a hair from half a cent
            const double q = r.coin() ? static_cast<double>(1 + r.below(1000))
                                      : decimal(1 + r.below(1000000), 4);
            const double cents = static_cast<double>(r.below(1000000000)) + 0.5;
            const double p = cents / 100 / q;
            return {q, nudge(p, static_cast<int>(r.below(9)) - 4)};
        }
        case 2: {  // quantities up to 2^31 at six-place prices
            const double q = static_cast<double>(r.below(std::uint64_t{1} << 31));
            return {q, decimal(r.below(100000000), 6)};
        }
        case 3: {  // negative quantities or prices
            Pair pair{decimal(1 + r.below(100000), static_cast<int>(r.below(5))),
                      decimal(r.below(100000000), 2 + static_cast<int>(r.below(5)))};
            if (r.coin()) {
                pair.q = -pair.q;
            }
            if (r.coin() || pair.q > 0) {
                pair.p = -pair.p;
            }
            return pair;
        }
        case 4: {  // near the largest amount: cents about 2^63
            const double q = static_cast<double>(1 + r.below(std::uint64_t{1} << 31));
            const double edge = 9223372036854775807.0 / 100 / q;
            return {q, nudge(edge * (1 + (static_cast<double>(r.below(2001)) - 1000) * 1e-12),
                             static_cast<int>(r.below(9)) - 4)};
        }
        case 5: {  // full 53-bit significands around amounts a clerk sees
            return {randomSignificand(r, static_cast<int>(r.below(32)) - 4),
                    randomSignificand(r, static_cast<int>(r.below(40)) - 20)};
        }
        case 6: {  // any bit patterns: tiny, huge, subnormal, infinite, not a number
            return {fromBits(r.next()), fromBits(r.next())};
        }
        default: {  // halves of a cent and their neighbours, exactly
            const double q = static_cast<double>(1 + r.below(64));
            const double p = (static_cast<double>(r.below(1000000)) + 0.5) / 100;
            return {q, nudge(p, static_cast<int>(r.below(3)) - 1)};
        }
    }
}

struct Result {
    bool ok = false;  // false: no amount (not finite, or too large)
    std::int64_t cents = 0;
    std::uint64_t amountBits = 0;
};

Result ours(Pair pair) {
    const std::optional<std::int64_t> cents = amountCents(pair.q, pair.p);
    if (!cents) {
        return {};
    }
    return {true, *cents, bitsOf(centsToAmount(*cents))};
}

#ifdef INVOICE_HAVE_X87
Result reference(Pair pair) {
    const std::optional<std::int64_t> cents = x87Cents(pair.q, pair.p);
    if (!cents) {
        return {};
    }
    return {true, *cents, bitsOf(x87Amount(*cents))};
}
#endif

bool same(const Result& a, const Result& b) {
    return a.ok == b.ok && (!a.ok || (a.cents == b.cents && a.amountBits == b.amountBits));
}

[[maybe_unused]] void report(Pair pair, const Result& want, const Result& got) {
    std::fprintf(stderr,
                 "differs: %.17g x %.17g (bits %016" PRIx64 " %016" PRIx64 "): expected %s%" PRId64
                 " cents (%016" PRIx64 "), got %s%" PRId64 " cents (%016" PRIx64 ")\n",
                 pair.q, pair.p, bitsOf(pair.q), bitsOf(pair.p), want.ok ? "" : "none ", want.cents,
                 want.amountBits, got.ok ? "" : "none ", got.cents, got.amountBits);
}

// A table record: q, p, a flag, the cents and the amount, each as eight little-endian bytes.
constexpr size_t kRecordSize = 40;

[[maybe_unused]] void put(unsigned char* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

std::uint64_t get(const unsigned char* in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    }
    return v;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int usage() {
    std::fprintf(stderr,
                 "usage: amountrule_check compare N SEED | write FILE N SEED | check FILE\n");
    return 2;
}

int check(const char* file) {
    std::FILE* in = std::fopen(file, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    unsigned char record[kRecordSize];
    std::uint64_t compared = 0;
    std::uint64_t differ = 0;
    while (std::fread(record, 1, kRecordSize, in) == kRecordSize) {
        const Pair pair{fromBits(get(record)), fromBits(get(record + 8))};
        const Result want{get(record + 16) != 0, static_cast<std::int64_t>(get(record + 24)),
                          get(record + 32)};
        const Result got = ours(pair);
        if (!same(want, got)) {
            if (++differ <= 10) {
                report(pair, want, got);
            }
        }
        ++compared;
    }
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (readError || compared == 0) {
        std::fprintf(stderr, "%s: no table read\n", file);
        return 2;
    }
    std::printf("amount rule: %" PRIu64 " pairs of the table checked, %" PRIu64
                " differ (%.2f s)\n",
                compared, differ, seconds(start));
    return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        return check(argv[2]);
    }
#ifdef INVOICE_HAVE_X87
    const bool compare = argc == 4 && std::strcmp(argv[1], "compare") == 0;
    const bool write = argc == 5 && std::strcmp(argv[1], "write") == 0;
    if (!compare && !write) {
        return usage();
    }
    const std::uint64_t n = std::strtoull(argv[compare ? 2 : 3], nullptr, 10);
    SplitMix64 random{std::strtoull(argv[compare ? 3 : 4], nullptr, 10)};
    std::FILE* out = nullptr;
    if (write) {
        out = std::fopen(argv[2], "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[2], std::strerror(errno));
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t differ = 0;
    std::uint64_t amounts = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Pair pair = generate(random, i);
        const Result want = reference(pair);
        amounts += want.ok ? 1 : 0;
        if (write) {
            unsigned char record[kRecordSize];
            put(record, bitsOf(pair.q));
            put(record + 8, bitsOf(pair.p));
            put(record + 16, want.ok ? 1 : 0);
            put(record + 24, static_cast<std::uint64_t>(want.cents));
            put(record + 32, want.amountBits);
            if (std::fwrite(record, 1, kRecordSize, out) != kRecordSize) {
                std::fprintf(stderr, "cannot write %s\n", argv[2]);
                std::fclose(out);
                return 2;
            }
            continue;
        }
        const Result got = ours(pair);
        if (!same(want, got)) {
            if (++differ <= 10) {
                report(pair, want, got);
            }
        }
    }
    if (write) {
        if (std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 2;
        }
        std::printf("amount rule: %" PRIu64 " pairs and the x87 unit's results written\n", n);
        return 0;
    }
    std::printf("amount rule: %" PRIu64 " pairs compared with the x87 unit (%" PRIu64
                " with an amount), %" PRIu64 " differ (%.2f s)\n",
                n, amounts, differ, seconds(start));
    return differ == 0 ? 0 : 1;
#else
    return usage();
#endif
}
