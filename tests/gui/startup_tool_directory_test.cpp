// Where the Qt dialog finds its tool directory on Linux, with a settings file of the test's own.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dialog_workspace.h"
#include "startup_tool_directory.h"

namespace fs = std::filesystem;
using namespace ferrowind::test;

namespace {

// Each row of the table is one start of the program with its own current folder and settings.
// Three results are checked: whether the chooser was asked, which directory came back and what the
// settings hold afterwards.
TEST(StartupToolDirectory, ArgumentCurrentFolderRememberedOrChosen)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    // "gone" is left out on purpose: the row that remembers it needs a path that does not exist.
    for (const char* dir : {"given", "tool", "last", "chosen", "empty"})
        fs::create_directories(root / dir);
    // Only "tool" gets an app.xml. That is what sets it apart from "empty" as a starting folder,
    // where the remembered folder or the chooser decides.
    WriteFile(root / "tool" / "app.xml", kPreviousRelease);
    // Stands both for no directory returned and for no remembered key, so the two can be compared
    // as plain strings.
    const std::string none = "(none)";

    struct Case {
        const char* what;
        QStringList arguments;
        const char* current;            // the folder the program is started in
        std::optional<std::string> remembered;
        // An empty string means the chooser is asked and gives nothing back, as when the user
        // cancels.
        std::optional<std::string> chooserGives;  // nullopt: the chooser must not be asked
        std::string expected;
        std::string rememberedAfter;
    };
    const std::string last = (root / "last").string();
    const std::string chosen = (root / "chosen").string();
    const Case cases[] = {
        {"argument, made absolute", {"ferrowind", "given/"}, "", last, std::nullopt, (root / "given").string(), last},
        {"started in a tool directory", {"ferrowind"}, "tool", last, std::nullopt, (root / "tool").string(), last},
        {"remembered", {"ferrowind"}, "empty", last, std::nullopt, last, last},
        {"remembered folder gone", {"ferrowind"}, "empty", (root / "gone").string(), chosen, chosen, chosen},
        {"nothing: chosen and kept", {"ferrowind"}, "empty", std::nullopt, chosen, chosen, chosen},
        {"chooser cancelled", {"ferrowind"}, "empty", std::nullopt, "", none, none},
    };
    // The current folder belongs to the whole process, so it is kept here and put back after the
    // last row.
    const QString before = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString((root / c.current).string())));
        const QString file = QString::fromStdString((root / "settings.ini").string());
        // Without this, the folder stored by one row would reach the next: "nothing: chosen and
        // kept" would find the "chosen" of the row before it and not ask.
        QFile::remove(file);
        QSettings settings(file, QSettings::IniFormat);
        if (c.remembered)
            settings.setValue(ferrowind::kRememberedToolDirKey, QString::fromStdString(*c.remembered));
        bool asked = false;
        const auto dir = ferrowind::StartupToolDirectory(c.arguments, settings, [&] {
            asked = true;
            return QString::fromStdString(c.chooserGives.value_or(std::string()));
        });
        EXPECT_EQ(asked, c.chooserGives.has_value());
        EXPECT_EQ(dir.value_or(none), c.expected);
        QSettings reread(file, QSettings::IniFormat);
        EXPECT_EQ(reread.value(ferrowind::kRememberedToolDirKey, QString::fromStdString(none)).toString().toStdString(),
                  c.rememberedAfter);
    }
    QDir::setCurrent(before);
}

}  // namespace
