#pragma once
// Reading the archives the writer makes, field by field, and the case tables shared by the
// tests of both systems and the Linux-only ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "cli_texts.h"
#include "file.h"
#include "host_tool.h"
#include "test_files.h"
#include "zip_writer.h"

namespace zip_test {

using ferrowind::ZipWriter;
using ferrowind::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The writer's last cause as the command line words it: what the failure tests look into.
inline std::string LastErrorText() { return ferrowind::ZipCauseText(ZipWriter::LastErrorCause()); }

inline void WriteFile(const std::string& path, const std::string& content) {
    ferrowind::test::WriteFile(path, content);
}

inline Bytes ReadFile(const std::string& path) {
    const std::string content = ferrowind::test::ReadFile(path);
    return Bytes(content.begin(), content.end());
}

inline void SetTimes(const std::string& path, std::time_t mtime, std::time_t atime) {
    ferrowind::test::SetTimes(path, mtime, atime);
}

// The creation time the writer should record: the file system's, else the last write.
inline std::uint32_t CreationTime(const std::string& path) {
    const auto stat = ferrowind::platform::Stat(path);
    EXPECT_TRUE(stat) << path;
    return stat ? static_cast<std::uint32_t>(stat->creationTime) : 0;
}

inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (auto& c : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(seed & 0xFF);
    }
    return out;
}

inline std::string Text(std::size_t lines, std::uint32_t seed) {
    static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo",
                                         "foxtrot", "golf", "hotel", "india", "juliett"};
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        out += "line " + std::to_string(i) + ":";
        for (int w = 0; w < 8; ++w) {
            seed = seed * 1103515245u + 12345u;
            out += ' ';
            out += kWords[(seed >> 16) % 10];
        }
        out += '\n';
    }
    return out;
}

inline std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

inline std::string Hex(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}


// Reads little-endian fields at fixed offsets; `ok` turns false when the bytes run out.
struct Cursor {
    const Bytes& bytes;
    std::size_t pos = 0;
    bool ok = true;

    std::uint32_t Read(std::size_t width) {
        if (pos + width > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{bytes[pos + i]} << (8 * i);
        pos += width;
        return value;
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Read(2)); }
    std::uint32_t U32() { return Read(4); }
    Bytes Take(std::size_t size) {
        if (pos + size > bytes.size()) {
            ok = false;
            return {};
        }
        Bytes out(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        return out;
    }
};

struct Header {
    std::uint32_t signature = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
    std::uint16_t nameLength = 0, extraLength = 0;
    std::uint16_t commentLength = 0, disk = 0, internal = 0;
    std::uint32_t external = 0, offset = 0;
    Bytes name, extra;
};

struct EndRecord {
    std::uint32_t signature = 0;
    std::uint16_t disk = 0, directoryDisk = 0, entriesOnDisk = 0, entries = 0;
    std::uint32_t directorySize = 0, directoryOffset = 0;
    std::uint16_t commentLength = 0;
};

struct OneEntryArchive {
    Header local;
    Bytes data;
    Header central;
    EndRecord end;
    bool complete = false;  // every field present and nothing left over
};

inline EndRecord ParseEnd(Cursor& c) {
    EndRecord e;
    e.signature = c.U32();
    e.disk = c.U16();
    e.directoryDisk = c.U16();
    e.entriesOnDisk = c.U16();
    e.entries = c.U16();
    e.directorySize = c.U32();
    e.directoryOffset = c.U32();
    e.commentLength = c.U16();
    return e;
}

inline OneEntryArchive Parse(const Bytes& zip) {
    OneEntryArchive a;
    Cursor c{zip};
    Header& l = a.local;
    l.signature = c.U32();
    l.versionNeeded = c.U16();
    l.flags = c.U16();
    l.method = c.U16();
    l.time = c.U16();
    l.date = c.U16();
    l.crc = c.U32();
    l.compressedSize = c.U32();
    l.uncompressedSize = c.U32();
    l.nameLength = c.U16();
    l.extraLength = c.U16();
    l.name = c.Take(l.nameLength);
    l.extra = c.Take(l.extraLength);
    a.data = c.Take(l.compressedSize);
    Header& h = a.central;
    h.signature = c.U32();
    h.versionMadeBy = c.U16();
    h.versionNeeded = c.U16();
    h.flags = c.U16();
    h.method = c.U16();
    h.time = c.U16();
    h.date = c.U16();
    h.crc = c.U32();
    h.compressedSize = c.U32();
    h.uncompressedSize = c.U32();
    h.nameLength = c.U16();
    h.extraLength = c.U16();
    h.commentLength = c.U16();
    h.disk = c.U16();
    h.internal = c.U16();
    h.external = c.U32();
    h.offset = c.U32();
    h.name = c.Take(h.nameLength);
    h.extra = c.Take(h.extraLength);
    a.end = ParseEnd(c);
    a.complete = c.ok && c.pos == zip.size();
    return a;
}

inline Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kEmptyArchive = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0,
                             0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};

constexpr std::uint32_t kWritable = 0x81800020;
constexpr std::uint32_t kReadOnly = 0x81000021;
constexpr std::uint32_t kHidden = 0x81800022;
constexpr std::time_t kMtime = 1614834367;  // 2021-03-04 05:06:07 UTC
constexpr std::time_t kAtime = 1600000000;  // 2020-09-13 12:26:40 UTC

struct EntryCase {
    const char* label;
    std::string entryName;  // as the caller passes it, UTF-8
    std::string sourceName;
    std::string content;
    bool readOnly;
    std::string storedName;  // bytes in the archive (CP936)
    std::string shownName;   // what a CP936 reader shows, UTF-8
    std::uint16_t method;
    std::uint32_t attributes;
};

inline std::ostream& operator<<(std::ostream& out, const EntryCase& c) { return out << c.label; }

const std::string kText = Text(40, 1);

class EntryLayout : public testing::TestWithParam<EntryCase> {};

struct TimeCase {
    const char* label;
    const char* tz;
    std::time_t fileTime;  // UTC seconds
    std::uint16_t dosTime;
    std::uint16_t dosDate;
    std::uint32_t unixTime;
};

inline std::ostream& operator<<(std::ostream& out, const TimeCase& c) { return out << c.label; }

// Packs a file with the case's time in the zone in force and checks the time fields.
inline void CheckTimeFields(const TimeCase& c) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string source = dir / "t.txt";
    WriteFile(source, "x");
    SetTimes(source, c.fileTime, c.fileTime);
    const std::string archive = dir / "t.zip";
    auto writer = ZipWriter::Create(archive);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->AddFile("t.txt", source), ZipWriter::kOk) << LastErrorText();
    ASSERT_EQ(writer->Close(), ZipWriter::kOk);
    const OneEntryArchive a = Parse(ReadFile(archive));
    ASSERT_TRUE(a.complete);
    EXPECT_EQ(a.local.time, c.dosTime);
    EXPECT_EQ(a.local.date, c.dosDate);
    EXPECT_EQ(a.central.time, c.dosTime);
    EXPECT_EQ(a.central.date, c.dosDate);
    const Bytes unix = Le32(c.unixTime);
    EXPECT_EQ(Bytes(a.local.extra.begin() + 5, a.local.extra.begin() + 13), Concat({unix, unix}));
    EXPECT_EQ(Bytes(a.central.extra.begin() + 5, a.central.extra.end()), unix);
}

enum class Prepare { kNothing, kDirectory, kSparse };

struct SourceCase {
    const char* label;
    std::string entryName;
    std::string source;  // relative to the temp folder unless absolute
    Prepare prepare;
    std::uint64_t sparseSize;
    std::uint32_t expected;
    const char* detail;        // part of LastErrorText
    bool nothingWritten;       // else the entry is written but not listed
};

inline std::ostream& operator<<(std::ostream& out, const SourceCase& c) { return out << c.label; }

// Adds the prepared `source` of a failing case to an archive in `dir`: the failure is reported
// with its detail (given, else the case's, else the system's not-found text) and no entry is listed.
inline void CheckSourceFailure(const SourceCase& c, const std::string& source, const TempDir& dir,
                               std::string detail = {}) {
    if (detail.empty()) detail = c.detail ? std::string(c.detail) : ferrowind::test::NotFoundText(source);
    const std::string archive = dir / "f.zip";
    auto writer = ZipWriter::Create(archive);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->AddFile(c.entryName, source), c.expected);
    EXPECT_NE(LastErrorText().find(detail), std::string::npos) << LastErrorText();
    if (c.source[0] != '/') {
        EXPECT_NE(LastErrorText().find(source), std::string::npos) << LastErrorText();
    }
    EXPECT_EQ(writer->Close(), ZipWriter::kOk);
    const Bytes zip = ReadFile(archive);
    if (c.nothingWritten) {
        EXPECT_EQ(zip, kEmptyArchive);
    } else {
        ASSERT_GE(zip.size(), kEmptyArchive.size());
        Cursor end{zip, zip.size() - kEmptyArchive.size()};
        const EndRecord e = ParseEnd(end);
        EXPECT_EQ(e.signature, 0x06054B50u);
        EXPECT_EQ(e.entries, 0);
        EXPECT_EQ(e.directorySize, 0u);
        EXPECT_EQ(e.directoryOffset, zip.size() - kEmptyArchive.size());
    }
}

// Every independent reader opens the archive and finds every CRC right: Python's zipfile,
// unzip -t and 7-Zip. `only` limits unzip and 7-Zip to one entry.
inline void ExpectReadersAccept(const std::string& archive, const std::string& only = {})
{
    const std::string quoted = ferrowind::test::ShellQuoted(archive);
    // Built up in place: g++ 12 warns falsely (-Wrestrict) of "literal" + a temporary.
    std::string entry;
    if (!only.empty()) {
        entry = " ";
        entry += ferrowind::test::ShellQuoted(only);
    }
    const std::string python =
        "import sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "only=sys.argv[2] if len(sys.argv)>2 else None\n"
        "for i in z.infolist():\n"
        "  if only is None or i.filename==only:\n"
        "    with z.open(i) as f:\n"
        "      while f.read(1<<20): pass\n";
    for (const std::string& command :
         {"/usr/bin/python3 -c " + ferrowind::test::ShellQuoted(python) + " " + quoted + entry, "unzip -tqq " + quoted + entry,
          "7zz t " + quoted + entry + " >/dev/null || 7z t " + quoted + entry}) {
        const auto run = ferrowind::test::RunHostTool(command);
        if (run) {  // where host programs can be run
            EXPECT_EQ(run->status, 0) << command << "\n" << run->output;
        }
    }
}

}  // namespace zip_test
