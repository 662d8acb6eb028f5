/*
 * Carries out an upload's file operations on a folder by joining each plain name to the folder's
 * path and handing it to the platform layer. Fetch and Put move the opened file into a reader or
 * writer, which owns it from then on. For a checked copy the caller takes FreeTemporaryName, then
 * Put, Write, Sync, Close, ReadBack and last Replace.
 */
#include "folder_transport.h"

#include <algorithm>
#include <utility>

#include "temporary_names.h"

namespace ferrowind {

namespace {

class FileReader final : public TransportReader {
public:
    explicit FileReader(platform::File file) : m_file(std::move(file)) {}
    std::optional<std::size_t> Read(void* data, std::size_t size, platform::SysError& error) override
    {
        return m_file.Read(data, size, &error);
    }

private:
    platform::File m_file;
};

class FileWriter final : public TransportWriter {
public:
    explicit FileWriter(platform::File file) : m_file(std::move(file)) {}
    bool Write(const void* data, std::size_t size, platform::SysError& error) override
    {
        return m_file.Write(data, size, &error);
    }
    bool Sync(platform::SysError& error) override { return m_file.Sync(&error); }
    bool Close(platform::SysError& error) override { return m_file.Close(&error); }
    // The result of closing is dropped, since the caller gives the bytes up and removes the file
    // by name.
    void Abandon() override { m_file.Close(); }

private:
    platform::File m_file;
};

}  // namespace

std::string FolderTransport::PathOf(const std::string& name) const
{
    return m_strFolder + platform::kPathSeparator + name;
}

bool FolderTransport::NamesIgnoreCase() const
{
    return platform::NamesIgnoreCase();
}

std::optional<platform::FileStat> FolderTransport::Stat(const std::string& name, platform::SysError& error)
{
    return platform::Stat(PathOf(name), &error);
}

std::optional<std::vector<std::string>> FolderTransport::List()
{
    const auto entries = platform::ListDirectory(m_strFolder);
    // A folder that cannot be listed gives nullopt, an empty one an empty list; callers tell the
    // two apart.
    if (!entries)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : *entries)
        names.push_back(entry.name);
    return names;
}

std::unique_ptr<TransportReader> FolderTransport::Fetch(const std::string& name, platform::SysError& error)
{
    auto file = platform::File::OpenRead(PathOf(name), &error);
    if (!file)
        return nullptr;
    file->HintSequential();
    return std::make_unique<FileReader>(std::move(*file));
}

bool FolderTransport::ReadBack(const std::string& name, const ByteSink& sink, platform::SysError& error)
{
    return platform::ReadFromStorage(PathOf(name), sink, &error);
}

std::string FolderTransport::FreeTemporaryName()
{
    // The helper returns a full path, but Transport deals in plain names, so the folder is cut off
    // again.
    const std::string path = FreeUploadTemporaryPath(m_strFolder);
    const auto cut = std::find_if(path.rbegin(), path.rend(), platform::IsPathSeparator);
    // base() of the reverse iterator points just after the last separator: "/srv/up/x" gives "x".
    // Without a separator it is begin(), and the whole string is kept.
    return std::string(cut.base(), path.end());
}

std::unique_ptr<TransportWriter> FolderTransport::Put(const std::string& name, platform::SysError& error)
{
    // A name taken since FreeTemporaryName makes this fail instead of overwriting another file.
    auto file = platform::File::CreateNew(PathOf(name), &error);
    if (!file)
        return nullptr;
    return std::make_unique<FileWriter>(std::move(*file));
}

bool FolderTransport::Replace(const std::string& from, const std::string& to, platform::SysError& error)
{
    return platform::AtomicReplace(PathOf(from), PathOf(to), &error);
}

bool FolderTransport::Rename(const std::string& from, const std::string& to, platform::SysError& error)
{
    // Serves changes of letter case, where no new bytes need keeping; new content goes through
    // Replace.
    return platform::RenameFile(PathOf(from), PathOf(to), &error);
}

bool FolderTransport::Remove(const std::string& name, platform::SysError& error)
{
    return platform::RemoveFile(PathOf(name), &error);
}

}  // namespace ferrowind
