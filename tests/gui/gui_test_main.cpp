#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "qt_translations.h"

int main(int argc, char** argv)
{
    // Test discovery runs the binary without CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the program starts: the message boxes under test carry Qt's Chinese button texts.
    ferrowind::InstallQtTranslations(app);
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
