#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLocale>

#include "modules.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Pictures, fonts and painting need a GUI application; the tests run without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The program's modules (PostgreSQL's backend) are beside the program, not beside this one.
    invoice::addModuleFolder(QStringLiteral(INVOICE_MODULE_DIR));
    // Date texts follow the locale; the tests pin one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
