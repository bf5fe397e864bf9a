/*
 * Takes a ZIP archive apart into its entries, changes one of them and puts the archive together
 * again. Each public function hands a small change to edited, which reads the entries, applies the
 * change and writes them anew. Offsets and the lengths of names and extra fields are computed
 * again on writing, so a change may lengthen those; comments and data must keep their size.
 */
#include "support/zip_edits.hpp"

#include <functional>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace meshlo::test {

namespace {

// Little-endian: the highest byte is taken first, so the bytes 34 12 read as 0x1234. Reading past
// the end throws std::out_of_range.
std::uint32_t get(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}
// Writes the low byte first and drops bits above the field's width. The field must already lie
// within b.
void set(std::string& b, std::size_t at, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One entry as its two headers store it (fixed parts with name and extra field), and its data.
struct Entry {
    std::string local, local_name, local_extra, data;
    std::string central, central_name, central_extra, comment;
};

std::vector<Entry> read_entries(const std::string& zip) {
    // Searched from the back, as the end record follows entry data that may hold the same four
    // bytes.
    std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
    std::size_t count = get(zip, eocd + 10, 2);
    std::size_t at = get(zip, eocd + 16, 4);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        Entry e;
        std::size_t name = get(zip, at + 28, 2), extra = get(zip, at + 30, 2), comment = get(zip, at + 32, 2);
        e.central = zip.substr(at, 46);
        e.central_name = zip.substr(at + 46, name);
        e.central_extra = zip.substr(at + 46 + name, extra);
        e.comment = zip.substr(at + 46 + name + extra, comment);
        at += 46 + name + extra + comment;

        std::size_t local = get(e.central, 42, 4);
        // The local header has lengths of its own, as its extra field may differ from the central
        // one.
        std::size_t local_name = get(zip, local + 26, 2), local_extra = get(zip, local + 28, 2);
        e.local = zip.substr(local, 30);
        e.local_name = zip.substr(local + 30, local_name);
        e.local_extra = zip.substr(local + 30 + local_name, local_extra);
        // The size comes from the central header, since a local header may leave it at zero when a
        // data descriptor follows.
        e.data = zip.substr(local + 30 + local_name + local_extra, get(e.central, 20, 4));
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string write_entries(std::vector<Entry> entries) {
    std::string out, directory;
    // The size of out before an entry is appended is that entry's local header offset: 0 for the
    // first, 45 for the second after 30 + 5 + 10 bytes.
    for (auto& e : entries) {
        set(e.central, 42, 4, static_cast<std::uint32_t>(out.size()));
        set(e.local, 26, 2, static_cast<std::uint32_t>(e.local_name.size()));
        set(e.local, 28, 2, static_cast<std::uint32_t>(e.local_extra.size()));
        set(e.central, 28, 2, static_cast<std::uint32_t>(e.central_name.size()));
        set(e.central, 30, 2, static_cast<std::uint32_t>(e.central_extra.size()));
        out += e.local + e.local_name + e.local_extra + e.data;
        directory += e.central + e.central_name + e.central_extra + e.comment;
    }
    std::string end("PK\x05\x06", 4);
    end.resize(22, '\0');
    set(end, 8, 2, static_cast<std::uint32_t>(entries.size()));
    set(end, 10, 2, static_cast<std::uint32_t>(entries.size()));
    set(end, 12, 4, static_cast<std::uint32_t>(directory.size()));
    set(end, 16, 4, static_cast<std::uint32_t>(out.size()));
    return out + directory + end;
}

std::string edited(const std::string& zip, std::size_t index, const std::function<void(Entry&)>& edit) {
    auto entries = read_entries(zip);
    edit(entries.at(index));
    return write_entries(std::move(entries));
}

}  // namespace

// The bits are added to those already set. The field lies two bytes further on in the central
// header, which has one more version field before it.
std::string with_entry_flags(const std::string& zip, std::size_t index, std::uint16_t bits) {
    return edited(zip, index, [bits](Entry& e) {
        set(e.local, 6, 2, get(e.local, 6, 2) | bits);
        set(e.central, 8, 2, get(e.central, 8, 2) | bits);
    });
}

std::string with_method(const std::string& zip, std::size_t index, std::uint16_t method) {
    return edited(zip, index, [method](Entry& e) {
        set(e.local, 8, 2, method);
        set(e.central, 10, 2, method);
    });
}

std::string with_unicode_path(const std::string& zip, std::size_t index, const std::string& utf8_name,
                              bool checksum_matches) {
    return edited(zip, index, [&](Entry& e) {
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.central_name.data()), static_cast<uInt>(e.central_name.size())));
        if (!checksum_matches) crc ^= 1;
        // Two bytes of id, two of size, one of version, four of CRC. The size counts only what
        // follows it, so a 6-byte name gives 11.
        std::string field(9, '\0');
        set(field, 0, 2, 0x7075);
        set(field, 2, 2, static_cast<std::uint32_t>(5 + utf8_name.size()));
        field[4] = 1;  // version
        set(field, 5, 4, crc);
        field += utf8_name;
        e.local_extra += field;
        e.central_extra += field;
    });
}

}  // namespace meshlo::test
