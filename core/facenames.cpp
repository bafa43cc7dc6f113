#include "facenames.h"

namespace invoice {

namespace {

// Both members point at string literals with static storage, which is what lets the table be
// constexpr.
struct Substitute {
    const char16_t* windows;
    const char16_t* free;
};

constexpr Substitute kSubstitutes[] = {
    {u"細明體", u"AR PL UMing TW"},
    {u"新細明體", u"AR PL UMing TW"},
    {u"MingLiU", u"AR PL UMing TW"},
    {u"PMingLiU", u"AR PL UMing TW"},
    {u"標楷體", u"AR PL UKai TW"},
    {u"DFKai-SB", u"AR PL UKai TW"},
    {u"KaiU", u"AR PL UKai TW"},
    {u"宋体", u"AR PL UMing CN"},
    {u"新宋体", u"AR PL UMing CN"},
    {u"SimSun", u"AR PL UMing CN"},
    {u"NSimSun", u"AR PL UMing CN"},
    {u"Arial", u"Liberation Sans"},
    {u"Helvetica", u"Liberation Sans"},
    {u"MS Sans Serif", u"Liberation Sans"},
    {u"Microsoft Sans Serif", u"Liberation Sans"},
    {u"Tahoma", u"Liberation Sans"},
    {u"Verdana", u"Liberation Sans"},
    {u"Segoe UI", u"Liberation Sans"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Times", u"Liberation Serif"},
    {u"MS Serif", u"Liberation Serif"},
    {u"Georgia", u"Liberation Serif"},
    {u"Symbol", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
    {u"Courier", u"Liberation Mono"},
    {u"Consolas", u"Liberation Mono"},
    {u"Lucida Console", u"Liberation Mono"},
};

}  // namespace

QString freeFace(QStringView windowsFace) {
    for (const Substitute& substitute : kSubstitutes) {
        // The first entry that matches wins, so the order of the table decides if a name is ever
        // listed twice.
        if (windowsFace.compare(QStringView(substitute.windows), Qt::CaseInsensitive) == 0) {
            return QString::fromUtf16(substitute.free);
        }
    }
    // No entry maps to an empty name, so an empty result always means the name is unknown.
    return {};
}

QString substituteFace(const QString& face) {
    const QString free = freeFace(face);
    // An empty or unknown name comes back unchanged.
    return free.isEmpty() ? face : free;
}

}  // namespace invoice
