/*
 * Writes a zip archive into a string, field by field, from a list of entries. For each entry
 * build_zip compresses the content, applies the damage asked for, then appends a local record to
 * the output and a matching central record to a separate directory string. The directory and the
 * end record follow once all entries are written, because they need the offsets and sizes known by
 * then. Compressor failures are thrown as std::runtime_error.
 */
#include "support/zip_builder.hpp"

#include <algorithm>
#include <bzlib.h>
#include <lzma.h>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

#include "support/zip_builder_deflate64.hpp"

namespace meshlo::test {

namespace {

// Low byte first, as zip stores its numbers; higher bits are dropped. put32 builds on this, so
// 0x04034b50 comes out as the bytes 50 4B 03 04, "PK" and two more.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string deflate_raw(const std::string& in) {
    z_stream z{};
    // Negative window bits give a bare Deflate stream with a 32 KB window and no zlib header or
    // checksum, which is what a zip entry holds.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer has the size deflateBound gives, so a single call with Z_FINISH must reach the
    // end of the stream; any other result is an error.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string bzip2(const std::string& in) {
    // Room for input that does not shrink: 1% more and 600 bytes, so 1000 bytes get 1610. The call
    // takes `size` as the capacity and leaves the length written in it.
    unsigned int size = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(in.data()), static_cast<unsigned int>(in.size()),
                                 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(size);
    return out;
}

std::string zstd(const std::string& in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    return out;
}

std::string xz(const std::string& in) {
    // The result is a complete .xz stream with its own header and CRC-64, not a raw LZMA2 stream.
    std::string out(lzma_stream_buffer_bound(in.size()), '\0');
    std::size_t pos = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()),
                                in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(pos);
    return out;
}

// Zip's LZMA: version 5.4 of the writer, the size of the properties, the properties, then
// the raw stream, with or without an end marker.
std::string lzma(const std::string& in, bool end_marker) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset");
    // The LZMA1EXT filter makes the end marker a choice. Without the marker a reader has to stop
    // by the uncompressed size.
    options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint32_t properties_size = 0;
    if (lzma_properties_size(&properties_size, &filters[0]) != LZMA_OK) throw std::runtime_error("lzma properties");
    std::string out = {5, 4};
    put16(out, properties_size);
    std::string properties(properties_size, '\0');
    if (lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(properties.data())) != LZMA_OK)
        throw std::runtime_error("lzma properties");
    out += properties;
    std::size_t header = out.size();
    out.resize(header + in.size() + in.size() / 2 + 4096);
    // Encoding starts behind the version, the size and the properties; `pos` moves on from there
    // and ends as the full length, header included.
    std::size_t pos = header;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                               reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma");
    out.resize(pos);
    return out;
}

std::string compress(const ZipEntry& e) {
    // Ready-made bytes win over the method, which then only shows in the headers.
    if (e.raw) return *e.raw;
    switch (e.method) {
        case ZipMethod::stored:
            return e.content;
        case ZipMethod::deflate:
            return deflate_raw(e.content);
        case ZipMethod::deflate64:
            return deflate64(e.content);
        case ZipMethod::bzip2:
            return bzip2(e.content);
        case ZipMethod::lzma:
            return lzma(e.content, e.lzma_end_marker);
        case ZipMethod::zstd:
            return zstd(e.content);
        case ZipMethod::xz:
            return xz(e.content);
    }
    // Reached only by a value cast to ZipMethod that is none of its enumerators.
    throw std::runtime_error("method");
}

void damage(std::string& data, const ZipEntry& e) {
    if (e.flip_raw_byte) {
        // A negative offset counts from the end: -1 in 100 bytes inverts byte 99. An offset
        // outside the data makes at() throw. The flip comes before the cut, so it is measured on
        // the full length.
        long at = *e.flip_raw_byte < 0 ? static_cast<long>(data.size()) + *e.flip_raw_byte : *e.flip_raw_byte;
        data.at(static_cast<std::size_t>(at)) = static_cast<char>(~data.at(static_cast<std::size_t>(at)));
    }
    // The min keeps a cut longer than the data from padding it with zeros.
    if (e.cut_raw_to) data.resize(std::min(data.size(), *e.cut_raw_to));
}

// The version is written times ten, so 20 stands for 2.0 and 46 for 4.6. LZMA, Zstandard and XZ
// share the default.
std::uint16_t version_needed(ZipMethod m) {
    switch (m) {
        case ZipMethod::stored:
        case ZipMethod::deflate:
            return 20;
        case ZipMethod::deflate64:
            return 21;
        case ZipMethod::bzip2:
            return 46;
        default:
            return 63;
    }
}

std::uint16_t flags(const ZipEntry& e) {
    std::uint16_t f = e.more_flags | (e.data_descriptor ? 1u << 3 : 0);
    // lzma_end_marker is true by default, so the method is checked to keep bit 1 off the other
    // entries. An LZMA entry with marker and data descriptor gets 2 | 8 = 10.
    if (e.method == ZipMethod::lzma && e.lzma_end_marker) f |= 1u << 1;
    return f;
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries) {
    std::string out, directory;
    for (const auto& e : entries) {
        std::string data = compress(e);
        damage(data, e);
        // Taken over the original content, not the compressed bytes, so damage done above does not
        // change it.
        std::uint32_t crc = e.stated_crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()))));
        std::uint32_t size = e.stated_size.value_or(static_cast<std::uint32_t>(e.content.size()));
        // Measured after the damage, so the headers agree with the bytes really stored and a cut
        // entry does not shift the next one.
        auto compressed = static_cast<std::uint32_t>(data.size());
        auto method = static_cast<std::uint16_t>(e.method);
        std::uint16_t needed = version_needed(e.method);
        // Must be read before the local header is appended, since the central record points to
        // where that header begins.
        auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, needed);
        put16(out, flags(e));
        put16(out, method);
        put32(out, 0);  // time, date
        put32(out, e.data_descriptor ? 0 : crc);
        put32(out, e.data_descriptor ? 0 : compressed);
        put32(out, e.data_descriptor ? 0 : size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(e.extra_field.size()));
        out += e.name;
        out += e.extra_field;
        out += data;
        if (e.data_descriptor) {
            // The descriptor carries the values left at zero in the local header. The central
            // record below has them in either case.
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, compressed);
            put32(out, size);
        }

        put32(directory, 0x02014b50);
        put16(directory, (3u << 8) | 63u);  // made on Unix
        put16(directory, needed);
        put16(directory, flags(e));
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, compressed);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, static_cast<std::uint32_t>(e.extra_field.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The mode belongs in the upper half of the external attributes: 0100644 is 0x81A4 and
        // becomes 0x81A40000.
        put32(directory, e.unix_mode << 16);
        put32(directory, offset);
        directory += e.name;
        directory += e.extra_field;
    }
    // Taken before the directory is appended, so it is where the directory starts.
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count goes in twice, for this disk and for the whole archive, which are the same here.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

}  // namespace meshlo::test
