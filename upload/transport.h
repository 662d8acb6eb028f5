#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file.h"

// What an upload does to the folder it copies into, whatever kind of destination holds it.

namespace ferrowind {

// A file opened for reading, read in order to its end.
class TransportReader {
public:
    virtual ~TransportReader() = default;
    // Up to `size` bytes into `data`; 0 at the end, nothing when the read failed.
    virtual std::optional<std::size_t> Read(void* data, std::size_t size, platform::SysError& error) = 0;
};

// A new file being written; its bytes are the destination's once Close succeeds.
class TransportWriter {
public:
    virtual ~TransportWriter() = default;
    virtual bool Write(const void* data, std::size_t size, platform::SysError& error) = 0;
    // Every byte written so far through to the destination's storage.
    virtual bool Sync(platform::SysError& error) = 0;
    virtual bool Close(platform::SysError& error) = 0;
    // Closed as it is, whatever it holds; what is left of it is the caller's to remove.
    virtual void Abandon() = 0;
};

// Receives a file's bytes in order; false stops the reading, which then fails.
using ByteSink = std::function<bool(const void* data, std::size_t size)>;

// One folder of a destination, addressed by plain file names; one implementation per kind of
// destination. Every failure carries the system's or the server's text in `error`.
class Transport {
public:
    virtual ~Transport() = default;
    // `name` as the user knows it at the destination: a path or an address, for the report.
    virtual std::string PathOf(const std::string& name) const = 0;
    // True when the destination takes names that differ only in letter case for one file.
    virtual bool NamesIgnoreCase() const = 0;
    // What the entry `name` is, a link followed; nothing when there is none (error.NotFound())
    // or it cannot be examined.
    virtual std::optional<platform::FileStat> Stat(const std::string& name, platform::SysError& error) = 0;
    // The names of the folder's entries; nothing when it cannot be listed.
    virtual std::optional<std::vector<std::string>> List() = 0;
    // The file `name` opened for reading as any reader of it gets it.
    virtual std::unique_ptr<TransportReader> Fetch(const std::string& name, platform::SysError& error) = 0;
    // The bytes of `name` as the destination's storage holds them, past any cache of a write
    // just made, handed to `sink`; false when they could not be read or `sink` stopped.
    virtual bool ReadBack(const std::string& name, const ByteSink& sink, platform::SysError& error) = 0;
    // A name no entry of the folder has, one an upload's temporary of this process goes by.
    virtual std::string FreeTemporaryName() = 0;
    // A new file `name`, never one that exists or is reached through a link.
    virtual std::unique_ptr<TransportWriter> Put(const std::string& name, platform::SysError& error) = 0;
    // `from` put in the place of `to` in one step, and kept there once it returns: a reader of
    // `to` finds the old file or the new one, never neither.
    virtual bool Replace(const std::string& from, const std::string& to, platform::SysError& error) = 0;
    // `from` renamed to `to` in one call, replacing a file there, waiting for nothing to be kept.
    virtual bool Rename(const std::string& from, const std::string& to, platform::SysError& error) = 0;
    // Deletes the file `name` (a link as itself).
    virtual bool Remove(const std::string& name, platform::SysError& error) = 0;
};

}  // namespace ferrowind
