/*
 * Gathers the candidate folders, lets ChooseToolDirectory pick among them, and calls the chooser
 * only when the pick names it as the source, so that settings are written on that last path alone
 * and a folder passed as an argument is not remembered.
 */
#include "startup_tool_directory.h"

#include "file.h"
#include "tool_directory.h"

namespace ferrowind {

std::optional<std::string> StartupToolDirectory(const QStringList& arguments, QSettings& settings,
                                                const std::function<QString()>& chooser)
{
    std::optional<std::string> argument;
    if (arguments.size() > 1)
        argument = ToolDirectoryFromArgument(arguments.at(1).toStdString());
    std::optional<std::string> remembered;
    if (settings.contains(QString::fromLatin1(kRememberedToolDirKey)))
        remembered = settings.value(QString::fromLatin1(kRememberedToolDirKey)).toString().toStdString();
    const ToolDirChoice choice = ChooseToolDirectory(argument, GetToolDirectory(),
                                                     platform::CurrentDirectory().value_or(std::string()), remembered);
    if (choice.source != ToolDirSource::Chooser)
        return choice.strDir;

    const QString chosen = chooser();
    // An empty string stands for a cancelled chooser; returning before setValue leaves the folder
    // remembered earlier as it was.
    if (chosen.isEmpty())
        return std::nullopt;
    const std::string dir = ToolDirectoryFromArgument(chosen.toStdString());
    settings.setValue(QString::fromLatin1(kRememberedToolDirKey), QString::fromStdString(dir));
    settings.sync();
    return dir;
}

}  // namespace ferrowind
