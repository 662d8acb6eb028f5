#pragma once
// Temporary folders, files and whole-tree snapshots for the core tests, through the platform
// layer so that they work on both systems.

#include "test_files.h"

namespace testing_folders {

using ferrowind::test::MakeDirectories;
using ferrowind::test::Names;
using ferrowind::test::ReadFile;
using ferrowind::test::Snapshot;
using ferrowind::test::TempDir;
using ferrowind::test::WriteFile;

// Sets a file's last-write time to UTC seconds since 1970.
inline void SetMtime(const std::string& path, long long utcSeconds)
{
    ferrowind::test::SetTimes(path, utcSeconds, utcSeconds);
}

}  // namespace testing_folders
