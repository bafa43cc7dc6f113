// The entry of the module windows.so.
#include "windows.h"

extern "C" Q_DECL_EXPORT int invoice_run_windows(const invoice::WindowRun& run) {
    return invoice::runWindows(run);
}
