// The earlier package's reader and the check of an entry's data as it goes by.

#include "earlier_package.h"

#include <algorithm>
#include <new>
#include <utility>

#include <zlib.h>

#include "package_pieces.h"

namespace ferrowind::zip {

namespace {

// Whether an entry's data is what its record says, checked as the data goes by: inflated
// (stored: as it is) to the recorded size and CRC, the deflate stream ending with the data.
// A package's central directory can be intact where its data is not.
class EntryDataCheck {
public:
    // `dataCrc`: also the CRC-32 of the data as fed, for a copy that reads it again.
    EntryDataCheck(const ZipDirectoryEntry& entry, bool dataCrc) : m_entry(entry), m_wantDataCrc(dataCrc) {
        if (entry.method == kMethodDeflated) {
            // Only memory can be short here: the window size is valid.
            if (inflateInit2(&m_z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
            m_inflating = true;
            m_out.resize(kCopyBufferSize);
        } else {
            m_bad = entry.method != kMethodStored;
        }
    }
    ~EntryDataCheck() {
        if (m_inflating) inflateEnd(&m_z);
    }
    EntryDataCheck(const EntryDataCheck&) = delete;
    EntryDataCheck& operator=(const EntryDataCheck&) = delete;

    // The next bytes of the data, at most kCopyBufferSize.
    void Feed(const unsigned char* data, std::size_t size) {
        if (m_wantDataCrc) m_dataCrc = static_cast<std::uint32_t>(crc32(m_dataCrc, data, static_cast<uInt>(size)));
        if (m_bad) return;
        if (!m_inflating) {
            Count(data, size);
            return;
        }
        if (m_ended) {
            m_bad = size > 0;  // bytes past the end of the stream
            return;
        }
        m_z.next_in = const_cast<Bytef*>(data);  // zlib only reads it
        m_z.avail_in = static_cast<uInt>(size);
        while (!m_bad && !m_ended) {
            // Room for one byte past the recorded size at most: data that inflates far past it
            // is known to be wrong without making the rest.
            const std::uint64_t left = m_entry.uncompressedSize - m_size;
            const auto room = static_cast<uInt>(left >= m_out.size() ? m_out.size() : left + 1);
            m_z.next_out = m_out.data();
            m_z.avail_out = room;
            const int status = inflate(&m_z, Z_NO_FLUSH);
            Count(m_out.data(), room - m_z.avail_out);
            if (status == Z_STREAM_END) {
                m_ended = true;
                m_bad = m_bad || m_z.avail_in > 0;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status == Z_BUF_ERROR) {
                break;  // every byte taken and every output given: it wants more data
            } else if (status != Z_OK) {
                m_bad = true;
            } else if (m_z.avail_in == 0 && m_z.avail_out > 0) {
                break;
            }
        }
    }

    bool Sound() const {
        return !m_bad && (!m_inflating || m_ended) && m_size == m_entry.uncompressedSize && m_crc == m_entry.crc;
    }
    // The CRC-32 of the data itself, as fed (when asked for).
    std::uint32_t DataCrc() const { return m_dataCrc; }

private:
    void Count(const unsigned char* data, std::size_t size) {
        m_crc = static_cast<std::uint32_t>(crc32(m_crc, data, static_cast<uInt>(size)));
        m_size += size;
        m_bad = m_bad || m_size > m_entry.uncompressedSize;  // no need to inflate the rest
    }

    const ZipDirectoryEntry& m_entry;
    const bool m_wantDataCrc;
    z_stream m_z{};
    bool m_inflating = false;
    bool m_ended = false;
    bool m_bad = false;
    std::vector<unsigned char> m_out;
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
    std::uint32_t m_dataCrc = 0;
};

}  // namespace

std::uint64_t FileSize(const platform::File& file) {
    const auto st = file.Stat();
    return st ? st->size : 0;
}

// Not reusable (missing, altered, not an archive at all) is no failure: its entries are
// only a short cut, so the members are packed from their sources instead.
std::shared_ptr<EarlierPackage> OpenEarlierPackage(const std::string& path) {
    auto earlier = std::make_shared<EarlierPackage>();
    if (path.empty()) return earlier;
    earlier->path = path;
    earlier->file = platform::File::OpenRead(path);
    if (!earlier->file) return earlier;
    earlier->size = FileSize(*earlier->file);
    ZipDirectory dir = ReadZipDirectory(ReaderOf(*earlier->file), earlier->size);
    for (auto& e : dir.entries) earlier->byName.emplace(e.name, std::move(e));
    return earlier;
}


bool EarlierDataSound(const EarlierPackage& earlier, const ZipDirectoryEntry& e, std::uint64_t offset,
                      std::vector<unsigned char>* kept, std::uint32_t& dataCrc) {
    EntryDataCheck check(e, kept == nullptr);
    std::vector<unsigned char> buffer;
    if (kept)
        kept->resize(static_cast<std::size_t>(e.compressedSize));
    else
        buffer.resize(kCopyBufferSize);
    const platform::File& file = *earlier.file;
    for (std::uint64_t done = 0; done < e.compressedSize;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(e.compressedSize - done, kCopyBufferSize));
        unsigned char* at = kept ? kept->data() + done : buffer.data();
        const auto got = file.ReadAt(at, want, offset + done);
        if (!got || *got == 0) return false;  // unreadable counts as damaged: packed from the source
        check.Feed(at, *got);
        done += *got;
    }
    dataCrc = check.DataCrc();
    return check.Sound();
}

}  // namespace ferrowind::zip
