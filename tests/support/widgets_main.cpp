#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "modules.h"

// For tests of windows: a full widget application on the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The program's modules (PostgreSQL's backend) are beside the program, not beside this one.
    invoice::addModuleFolder(QStringLiteral(INVOICE_MODULE_DIR));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
