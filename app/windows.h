#pragma once

// The runs that open a window or print: the main window, the preview of a page file, --print.
// They need Qt Widgets, Qt Print Support and the print system, which the program loads only for
// them: this part is the module windows.so (windowsmodule.cpp), which main loads.

#include <QLocale>
#include <optional>

#include "cli.h"
#include "configuration.h"
#include "translations.h"

namespace invoice {

// What main hands the run: the command line as read, its connection and settings.
struct WindowRun {
    int* argc = nullptr;
    char** argv = nullptr;
    const CommandLine* commandLine = nullptr;
    const ConnectionSetting* connection = nullptr;
    int statementTimeout = 0;
    std::optional<QLocale> locale;
    InterfaceTranslations* translations = nullptr;
    // Called once the application object stands.
    void (*started)() = nullptr;
};

// Makes the widget application and runs: the preview of a page file, the print job of each
// invoice, or the main window. Returns the exit status.
int runWindows(const WindowRun& run);

// The name of the module and of its entry, an int (*)(const WindowRun&).
inline constexpr const char* kWindowsModule = "windows.so";
inline constexpr const char* kWindowsEntry = "invoice_run_windows";

}  // namespace invoice
