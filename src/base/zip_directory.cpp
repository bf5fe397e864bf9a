#include "base/zip_directory.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace meshlo::zip {

namespace {

// Signatures, sizes and fields follow the zip format's application note (APPNOTE.TXT 6.3):
// the local file header (4.3.7), the central directory header (4.3.12), the Zip64 end of
// central directory record (4.3.14) and its locator (4.3.15), the end of central directory
// record (4.3.16), the general purpose flag (4.4.4) and the Zip64 extra field (4.5.3).
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t central_size = 46;
constexpr std::size_t local_size = 30;
constexpr std::size_t max_comment = 0xFFFF;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t flag_data_descriptor = 1u << 3;

// The little-endian number in the `width` bytes at `offset`, which must lie inside `bytes`.
std::uint64_t le(std::string_view bytes, std::size_t offset, int width) {
    std::uint64_t v = 0;
    for (auto i = static_cast<std::size_t>(width); i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

// The little-endian fields of one record, by their offset from the record's first byte. The
// bytes must hold the record's fixed part.
class RecordView {
public:
    explicit RecordView(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t signature() const { return field(0, 4); }

protected:
    std::uint64_t field(std::size_t offset, int width) const { return le(bytes_, offset, width); }

private:
    std::string_view bytes_;
};

struct EndRecord : RecordView {
    using RecordView::RecordView;
    std::uint64_t entry_count() const { return field(10, 2); }
    std::uint64_t directory_size() const { return field(12, 4); }
    std::uint64_t directory_offset() const { return field(16, 4); }
    std::uint64_t comment_length() const { return field(20, 2); }
};

struct Zip64Locator : RecordView {
    using RecordView::RecordView;
    std::uint64_t end_record_offset() const { return field(8, 8); }
};

struct Zip64EndRecord : RecordView {
    using RecordView::RecordView;
    std::uint64_t entry_count() const { return field(32, 8); }
    std::uint64_t directory_size() const { return field(40, 8); }
    std::uint64_t directory_offset() const { return field(48, 8); }
};

struct CentralHeader : RecordView {
    using RecordView::RecordView;
    std::uint64_t flags() const { return field(8, 2); }
    std::uint64_t method() const { return field(10, 2); }
    std::uint64_t crc32() const { return field(16, 4); }
    std::uint64_t compressed_size() const { return field(20, 4); }
    std::uint64_t uncompressed_size() const { return field(24, 4); }
    std::uint64_t name_length() const { return field(28, 2); }
    std::uint64_t extra_length() const { return field(30, 2); }
    std::uint64_t comment_length() const { return field(32, 2); }
    std::uint64_t local_header_offset() const { return field(42, 4); }
};

struct LocalHeader : RecordView {
    using RecordView::RecordView;
    std::uint64_t flags() const { return field(6, 2); }
    std::uint64_t method() const { return field(8, 2); }
    std::uint64_t crc32() const { return field(14, 4); }
    std::uint64_t compressed_size() const { return field(18, 4); }
    std::uint64_t uncompressed_size() const { return field(22, 4); }
    std::uint64_t name_length() const { return field(26, 2); }
    std::uint64_t extra_length() const { return field(28, 2); }
};

// Where the directory is, as the end record (and its Zip64 record) gives it.
struct Layout {
    std::uint64_t start = 0;      // bytes in front of the archive
    std::uint64_t cd_offset = 0;  // counted from `start`
    std::uint64_t cd_size = 0;
    std::uint64_t count = 0;
    std::uint64_t end = 0;
};

class Reader {
public:
    explicit Reader(const ByteSource& s) : source_(s) {}
    std::uint64_t size() const { return source_.size; }
    // `n` bytes at `at`, or none when they lie (partly) past the end or cannot be read.
    std::optional<std::string> bytes(std::uint64_t at, std::uint64_t n) const {
        if (at > source_.size || n > source_.size - at) return std::nullopt;
        std::string out(static_cast<std::size_t>(n), '\0');
        if (!source_.read(at, std::span<char>(out.data(), out.size()))) return std::nullopt;
        return out;
    }
    bool signature_at(std::uint64_t at, std::uint32_t signature) const {
        auto b = bytes(at, 4);
        return b && le(*b, 0, 4) == signature;
    }

private:
    const ByteSource& source_;
};

// The Zip64 record the locator before the end record at `end_at` points to, placed where
// the locator says or, for an archive behind other data, right before the locator.
std::optional<std::pair<std::uint64_t, std::string>> zip64_end_record(const Reader& r, std::uint64_t end_at) {
    if (end_at < zip64_locator_size) return std::nullopt;
    auto locator = r.bytes(end_at - zip64_locator_size, zip64_locator_size);
    if (!locator || Zip64Locator(*locator).signature() != zip64_locator_signature) return std::nullopt;
    std::uint64_t stated = Zip64Locator(*locator).end_record_offset();
    std::uint64_t before_locator = end_at - zip64_locator_size;
    for (std::uint64_t at : {stated, before_locator - std::min<std::uint64_t>(before_locator, zip64_end_size)}) {
        if (at >= before_locator || !r.signature_at(at, zip64_end_signature)) continue;
        if (auto record = r.bytes(at, zip64_end_size)) return std::pair{at, std::move(*record)};
    }
    return std::nullopt;
}

// The layout the end record at `at` describes, when its directory is found.
std::optional<Layout> layout_from(const Reader& r, std::uint64_t at, EndRecord record) {
    Layout l;
    l.count = record.entry_count();
    l.cd_size = record.directory_size();
    l.cd_offset = record.directory_offset();
    l.end = at + end_size + record.comment_length();
    if (l.end > r.size()) return std::nullopt;
    std::uint64_t cd_end = at;  // the directory ends where the end records begin
    if (auto zip64 = zip64_end_record(r, at)) {
        Zip64EndRecord z(zip64->second);
        l.count = z.entry_count();
        l.cd_size = z.directory_size();
        l.cd_offset = z.directory_offset();
        cd_end = zip64->first;
    }
    auto found_at = [&](std::uint64_t cd) { return l.count == 0 || r.signature_at(cd, central_signature); };
    if (l.cd_offset <= cd_end && l.cd_size <= cd_end - l.cd_offset && found_at(l.cd_offset)) return l;
    // Data in front: the directory sits right before the end records, its offsets count
    // from the archive's own start.
    if (l.cd_size > cd_end || cd_end - l.cd_size < l.cd_offset) return std::nullopt;
    l.start = cd_end - l.cd_size - l.cd_offset;
    if (!found_at(l.start + l.cd_offset)) return std::nullopt;
    return l;
}

// The last end record, searched from the end of the file, whose directory is found.
std::optional<Layout> find_layout(const Reader& r) {
    if (r.size() < end_size) return std::nullopt;
    std::uint64_t tail_start = r.size() - std::min<std::uint64_t>(r.size(), end_size + max_comment);
    auto tail = r.bytes(tail_start, r.size() - tail_start);
    if (!tail) return std::nullopt;
    for (std::size_t i = tail->size() - end_size + 1; i-- > 0;) {
        if (le(*tail, i, 4) != end_signature) continue;
        if (auto l = layout_from(r, tail_start + i, EndRecord(std::string_view(*tail).substr(i, end_size)))) return l;
    }
    return std::nullopt;
}

struct Sizes {
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t offset = 0;  // central only
};

// The 32-bit sizes (and offset), with those set to 0xFFFFFFFF taken from the Zip64 field
// of `extra` in its order: uncompressed, compressed, offset.
std::optional<Sizes> full_sizes(std::string_view extra, std::uint64_t compressed, std::uint64_t uncompressed,
                                std::optional<std::uint64_t> offset) {
    constexpr std::uint64_t in_zip64 = 0xFFFFFFFF;
    Sizes s{compressed, uncompressed, offset.value_or(0)};
    bool needed = compressed == in_zip64 || uncompressed == in_zip64 || offset == in_zip64;
    if (!needed) return s;
    while (extra.size() >= 4) {  // each field: a 2-byte id, a 2-byte length, its data (4.5.1)
        std::uint16_t id = static_cast<std::uint16_t>(le(extra, 0, 2));
        std::size_t length = std::min<std::size_t>(le(extra, 2, 2), extra.size() - 4);
        std::string_view field = extra.substr(4, length);
        extra.remove_prefix(4 + length);
        if (id != zip64_extra_id) continue;
        auto take = [&](std::uint64_t& value) {
            if (value != in_zip64) return true;
            if (field.size() < 8) return false;
            value = le(field, 0, 8);
            field.remove_prefix(8);
            return true;
        };
        if (!take(s.uncompressed) || !take(s.compressed) || (offset && !take(s.offset))) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

std::unexpected<Error> inconsistent(std::string_view name, const std::string& what) {
    return fail("Zip archive inconsistent: " + what + " (entry " + std::string(name) + ")");
}

struct Span {
    std::uint64_t begin, end;
};

// One central header at `at` and the local header it points to.
struct EntryWalk {
    std::uint64_t next = 0;  // the following central header
    bool name_has_nul = false;
    Span data;  // the local header and the entry's data
};

Result<EntryWalk> walk_entry(const Reader& r, const Layout& l, std::uint64_t at, std::uint64_t cd_end,
                             std::unordered_set<std::string>& names) {
    auto header = r.bytes(at, central_size);
    if (!header || at + central_size > cd_end || CentralHeader(*header).signature() != central_signature)
        return fail("Zip archive inconsistent: the central directory is damaged");
    CentralHeader h(*header);
    std::uint64_t name_length = h.name_length(), extra_length = h.extra_length(), comment_length = h.comment_length();
    auto variable = r.bytes(at + central_size, name_length + extra_length);
    if (!variable || at + central_size + name_length + extra_length + comment_length > cd_end)
        return fail("Zip archive inconsistent: the central directory is damaged");
    std::string name = variable->substr(0, name_length);
    auto sizes = full_sizes(std::string_view(*variable).substr(name_length), h.compressed_size(), h.uncompressed_size(),
                            h.local_header_offset());
    if (!sizes) return inconsistent(name, "its Zip64 field is missing or short");

    std::uint64_t local_at = l.start + sizes->offset;
    std::uint64_t cd_start = l.start + l.cd_offset;
    auto local = r.bytes(local_at, local_size);
    if (!local || sizes->offset > l.cd_offset || local_at + local_size > cd_start ||
        LocalHeader(*local).signature() != local_signature)
        return inconsistent(name, "no local header at its offset");
    LocalHeader lh(*local);
    std::uint64_t local_name_length = lh.name_length(), local_extra_length = lh.extra_length();
    auto local_variable = r.bytes(local_at + local_size, local_name_length + local_extra_length);
    if (!local_variable || local_variable->substr(0, local_name_length) != name)
        return inconsistent(name, "its local header names another file");
    if (lh.method() != h.method()) return inconsistent(name, "its local header gives another method");
    bool descriptor = (lh.flags() & flag_data_descriptor) || (h.flags() & flag_data_descriptor);
    if (!descriptor) {
        auto local_sizes = full_sizes(std::string_view(*local_variable).substr(local_name_length), lh.compressed_size(),
                                      lh.uncompressed_size(), std::nullopt);
        if (lh.crc32() != h.crc32() || !local_sizes || local_sizes->compressed != sizes->compressed ||
            local_sizes->uncompressed != sizes->uncompressed)
            return inconsistent(name, "its local header gives other sizes or another CRC-32");
    }
    if (!names.insert(name).second) return inconsistent(name, "the name is given twice");

    EntryWalk walk;
    walk.next = at + central_size + name_length + extra_length + comment_length;
    walk.name_has_nul = name.find('\0') != std::string::npos;
    std::uint64_t data_start = local_at + local_size + local_name_length + local_extra_length;
    if (data_start > cd_start || sizes->compressed > cd_start - data_start)
        return inconsistent(name, "its data runs into the central directory");
    walk.data = {local_at, data_start + sizes->compressed};
    return walk;
}

}  // namespace

Result<Directory> walk_directory(const ByteSource& bytes, std::uint64_t max_entries) {
    Reader r(bytes);
    auto layout = find_layout(r);
    if (!layout) return fail("Not a zip archive");
    if (layout->count > max_entries)
        return fail("Zip archive has more than " + std::to_string(max_entries) + " entries");
    Directory d;
    d.start = layout->start;
    d.end = layout->end;

    std::uint64_t cd_end = layout->start + layout->cd_offset + layout->cd_size;
    std::unordered_set<std::string> names;
    std::vector<Span> spans;
    std::uint64_t at = layout->start + layout->cd_offset;
    for (std::uint64_t i = 0; i < layout->count; ++i) {
        auto entry = TRY(walk_entry(r, *layout, at, cd_end, names));
        d.names_with_nul.push_back(entry.name_has_nul);
        spans.push_back(entry.data);
        at = entry.next;
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return fail("Zip archive inconsistent: entries overlap");
    return d;
}

}  // namespace meshlo::zip
