#pragma once

// The archive file the writer makes itself, buffered: headers and small blocks would
// otherwise cost a system call each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file.h"
#include "zip_cause.h"

namespace ferrowind::zip {

// Each call returns false on failure, with Error saying why.
class FileOutput {
public:
    // With `onlyNew`, Open creates a new file and fails when anything has the name already,
    // writing through nothing that is there; otherwise it creates or truncates.
    explicit FileOutput(std::string path, bool onlyNew = false);
    // Without Close the file is closed by its own destructor, the archive being abandoned anyway.
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool Open();
    bool Write(const void* data, std::size_t size);
    // Overwrites bytes already written, buffered or not.
    bool Rewrite(std::uint64_t offset, const void* data, std::size_t size);
    bool Close();

    const ZipCause& Error() const { return m_error; }

private:
    bool Fail(ZipCauseKind kind, const std::string& why = {});
    bool Flush();
    bool WriteAll(const char* p, std::size_t size);

    std::string m_path;
    bool m_onlyNew = false;
    std::optional<platform::File> m_file;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::uint64_t m_flushed = 0;
    ZipCause m_error;
};

}  // namespace ferrowind::zip
