#include "base/zip.hpp"

#include <cstring>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

#include "base/zip_methods.hpp"

namespace meshlo::zip {

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Which stored names hold a NUL byte, in directory order. libzip shows such a byte as a
// blank, so the raw directory is walked for this one fact. Empty when it cannot be walked
// (a Zip64 directory, damage): libzip's own reading then stands.
std::vector<bool> names_with_nul(std::string_view b) {
    constexpr std::size_t eocd_size = 22;
    if (b.size() < eocd_size) return {};
    std::size_t lowest = b.size() > eocd_size + 0xFFFF ? b.size() - eocd_size - 0xFFFF : 0;
    for (std::size_t at = b.size() - eocd_size + 1; at-- > lowest;) {
        if (le32(b, at) != 0x06054b50) continue;
        std::size_t count = le16(b, at + 10);
        std::size_t offset = le32(b, at + 16);
        if (offset == 0xFFFFFFFF || count == 0xFFFF) return {};
        std::vector<bool> out;
        for (std::size_t i = 0; i < count; ++i) {
            if (offset + 46 > b.size() || le32(b, offset) != 0x02014b50) return {};
            std::size_t name_len = le16(b, offset + 28);
            std::size_t rest = name_len + le16(b, offset + 30) + le16(b, offset + 32);
            if (offset + 46 + name_len > b.size()) return {};
            out.push_back(std::memchr(b.data() + offset + 46, 0, name_len) != nullptr);
            offset += 46 + rest;
        }
        return out;
    }
    return {};
}

constexpr std::size_t raw_piece_size = 1 << 16;  // stored content passes on in these pieces
static_assert(raw_piece_size <= content_piece_size);

std::string archive_error(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

struct File {
    zip_file_t* f;
    ~File() {
        if (f) zip_fclose(f);
    }
};

}  // namespace

struct Archive::Handle {
    zip_t* za = nullptr;
    std::vector<bool> nul_names;
    ~Handle() {
        if (za) zip_discard(za);
    }
};

bool EntryInfo::is_symlink() const { return unix_mode && S_ISLNK(*unix_mode); }
bool EntryInfo::is_directory() const {
    return name.ends_with('/') || name.ends_with('\\') || (unix_mode && S_ISDIR(*unix_mode));
}

Result<Archive> Archive::open(std::string_view bytes) {
    // libzip would read no bytes at all as an archive without entries.
    if (bytes.empty()) return fail("Not a zip archive");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) {
        std::string msg = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail(msg);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        std::string msg = zip_error_strerror(&error);
        zip_source_free(src);
        zip_error_fini(&error);
        return fail(msg);
    }
    zip_error_fini(&error);
    auto handle = std::make_shared<Handle>();
    handle->za = za;
    handle->nul_names = names_with_nul(bytes);
    if (handle->nul_names.size() != static_cast<std::size_t>(zip_get_num_entries(za, 0))) handle->nul_names.clear();
    return Archive(std::move(handle));
}

std::size_t Archive::entry_count() const { return static_cast<std::size_t>(zip_get_num_entries(handle_->za, 0)); }

Result<EntryInfo> Archive::entry(std::size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(handle_->za, index, ZIP_FL_ENC_STRICT, &st) != 0) return fail(archive_error(handle_->za));
    EntryInfo info;
    info.name = st.name ? st.name : "";
    info.name_has_nul = index < handle_->nul_names.size() && handle_->nul_names[index];
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
    info.method = static_cast<std::uint16_t>(st.comp_method);
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(handle_->za, index, 0, &os, &attributes) == 0 && os == ZIP_OPSYS_UNIX &&
        (attributes >> 16) != 0)
        info.unix_mode = attributes >> 16;
    return info;
}

Result<std::string> Archive::read(std::size_t index, std::uint64_t max_bytes) const {
    std::string data;
    auto delivered = stream(index, max_bytes, [&](std::string_view piece) -> Result<> {
        data.append(piece);
        return {};
    });
    if (!delivered) return std::unexpected(delivered.error());
    return data;
}

Result<EntryInfo> Archive::readable_entry(std::size_t index) const {
    auto info = entry(index);
    if (!info) return info;
    if (info->encrypted) return fail("encrypted zip entries are not supported: " + info->name);
    if (!method_decoder(info->method)) return fail("Compression method not supported");
    return info;
}

Result<std::uint64_t> Archive::stream(std::size_t index, std::uint64_t max_bytes, const Sink& sink) const {
    auto info = readable_entry(index);
    if (!info) return std::unexpected(info.error());
    if (info->size > max_bytes) return fail("zip entry is larger than allowed");
    MethodDecoder decoder = method_decoder(info->method);

    // libzip hands over the raw bytes; the method decoder, the size count and the CRC-32
    // work on them piece by piece.
    File file{zip_fopen_index(handle_->za, index, ZIP_FL_COMPRESSED)};
    if (!file.f) return fail(archive_error(handle_->za));
    char raw_buffer[raw_piece_size];  // on the stack: no heap traffic per entry
    RawSource raw = [&]() -> Result<std::string_view> {
        zip_int64_t n = zip_fread(file.f, raw_buffer, sizeof raw_buffer);
        if (n < 0) return fail(zip_error_strerror(zip_file_get_error(file.f)));
        return std::string_view(raw_buffer, static_cast<std::size_t>(n));
    };
    std::uint64_t delivered = 0;
    std::uint32_t crc = 0;
    ContentSink checked = [&](std::string_view piece) -> Result<> {
        if (piece.size() > info->size - delivered) return fail("zip entry is larger than its stated size");
        delivered += piece.size();
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        return sink(piece);
    };
    if (auto decoded = decoder(raw, info->size, checked); !decoded) return std::unexpected(decoded.error());
    if (delivered != info->size) return fail("zip entry size does not match its stated size");
    if (info->crc && crc != *info->crc) return fail("CRC error");
    return delivered;
}

}  // namespace meshlo::zip
