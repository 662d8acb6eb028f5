#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ferrowind {

// Everything before the last "/" of `executablePath`; empty when it holds none.
std::string ToolDirectoryOf(const std::string& executablePath);

// The folder of the running executable, without a trailing separator; empty when the
// executable's path cannot be read.
std::string GetToolDirectory();

// A tool directory given on the command line, made absolute against the current folder and
// without closing separators, so paths are formed from it as from GetToolDirectory's (a root
// gives "" on Linux, "D:" on Windows).
std::string ToolDirectoryFromArgument(const std::string& argument);

// True when `dir` holds app.xml or ferrowind.ini: a tool directory in use.
bool HoldsToolFiles(const std::string& dir);

// True when `dir` is an existing folder (a link to one followed).
bool IsExistingFolder(const std::string& dir);

// Where a dialog's tool directory comes from, in the order they are tried.
enum class ToolDirSource { Argument, Executable, Current, Remembered, Chooser };

struct ToolDirChoice {
    ToolDirSource source = ToolDirSource::Chooser;
    std::string strDir;  // empty for Chooser: the user is to pick one
};

// The tool directory a dialog opens with where programs are installed apart from their data
// (Linux): the argument when there is one; else the executable's folder, for a portable copy,
// then the current folder, whichever first `holdsTool`; else the folder chosen last time while
// `isFolder` still finds it; else none, and the user chooses.
ToolDirChoice ChooseToolDirectory(const std::optional<std::string>& argument, const std::string& executableDir,
                                  const std::string& currentDir, const std::optional<std::string>& remembered,
                                  const std::function<bool(const std::string&)>& holdsTool = HoldsToolFiles,
                                  const std::function<bool(const std::string&)>& isFolder = IsExistingFolder);

}  // namespace ferrowind
