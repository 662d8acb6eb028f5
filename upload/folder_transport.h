/*
 * Declares the Transport for a destination reached through ordinary file paths. An upload makes
 * one for its source folder and one for its destination, so the same copying code works on both
 * ends.
 */
#pragma once

#include <string>

#include "transport.h"

namespace ferrowind {

// A destination that is a folder of this machine's file system or of a mounted share.
class FolderTransport final : public Transport {
public:
    // Only stores the path: a missing folder shows first when a method uses it.
    explicit FolderTransport(std::string folder) : m_strFolder(std::move(folder)) {}

    std::string PathOf(const std::string& name) const override;
    bool NamesIgnoreCase() const override;
    std::optional<platform::FileStat> Stat(const std::string& name, platform::SysError& error) override;
    std::optional<std::vector<std::string>> List() override;
    std::unique_ptr<TransportReader> Fetch(const std::string& name, platform::SysError& error) override;
    bool ReadBack(const std::string& name, const ByteSink& sink, platform::SysError& error) override;
    std::string FreeTemporaryName() override;
    std::unique_ptr<TransportWriter> Put(const std::string& name, platform::SysError& error) override;
    bool Replace(const std::string& from, const std::string& to, platform::SysError& error) override;
    bool Rename(const std::string& from, const std::string& to, platform::SysError& error) override;
    bool Remove(const std::string& name, platform::SysError& error) override;

private:
    // Never changed after construction; PathOf adds a separator to it for each name.
    std::string m_strFolder;
};

}  // namespace ferrowind
