#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "release_manifest.h"
#include "test_files.h"

namespace ferrowind {

// Readable failure output for the records compared in the tests.
void PrintTo(const CZipFileInfo& zip, std::ostream* os);
void PrintTo(const CRunExeInfo& app, std::ostream* os);
void PrintTo(const CReleaseManifest& manifest, std::ostream* os);

namespace test {

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// Every line followed by CR LF.
std::string CrlfLines(const std::vector<std::string>& lines);

// UTF-8 text as UTF-16 code units, little- or big-endian, without a mark.
std::string Utf16(std::string_view utf8, bool bigEndian);

// Succeeds when the two texts are equal; otherwise fails with a line diff in which control
// characters and bytes outside ASCII are written visibly ("\r", "\xEF").
testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual);

}  // namespace test
}  // namespace ferrowind
