#pragma once

#include <vector>

#include "definition.h"

namespace invoice {

// A band printed on a page: its top from the sheet's top edge and the row it shows
// (-1: no row, its data-bound texts are blank).
struct BandPlacement {
    const BandDef* band = nullptr;
    double topMm = 0;
    int row = -1;
};
using PageLayout = std::vector<BandPlacement>;

// The pages of a run over a table of rowCount rows: the page header on every page, one detail
// band a row, the summary after the last; a band that does not fit the space left starts a new
// page; an empty table prints one page with a blank detail row.
std::vector<PageLayout> paginate(const ReportDef& report, int rowCount);

}  // namespace invoice
