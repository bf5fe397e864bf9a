#include "base/zip_methods.hpp"

#include <array>
#include <lzma.h>
#include <zstd.h>

namespace meshlo::zip {

namespace {

constexpr std::uint16_t method_zstd = 93;
constexpr std::uint16_t method_xz = 95;

std::unexpected<Error> too_large() { return fail("zip entry is larger than allowed"); }

Result<std::string> decode_xz(std::string_view raw, std::uint64_t max_bytes) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return fail("xz decoder failed to start");
    std::string out;
    char buffer[1 << 16];
    s.next_in = reinterpret_cast<const std::uint8_t*>(raw.data());
    s.avail_in = raw.size();
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK) {
        s.next_out = reinterpret_cast<std::uint8_t*>(buffer);
        s.avail_out = sizeof buffer;
        rc = lzma_code(&s, LZMA_FINISH);
        out.append(buffer, sizeof buffer - s.avail_out);
        if (out.size() > max_bytes) {
            lzma_end(&s);
            return too_large();
        }
    }
    lzma_end(&s);
    if (rc != LZMA_STREAM_END) return fail("xz data in zip entry is damaged");
    return out;
}

Result<std::string> decode_zstd(std::string_view raw, std::uint64_t max_bytes) {
    struct Stream {
        ZSTD_DStream* d = ZSTD_createDStream();
        ~Stream() { ZSTD_freeDStream(d); }
    } stream;
    if (!stream.d) return fail("zstd decoder failed to start");
    std::string out;
    char buffer[1 << 16];
    ZSTD_inBuffer in{raw.data(), raw.size(), 0};
    std::size_t last = 1;
    while (in.pos < in.size || last != 0) {
        ZSTD_outBuffer o{buffer, sizeof buffer, 0};
        last = ZSTD_decompressStream(stream.d, &o, &in);
        if (ZSTD_isError(last)) return fail("zstd data in zip entry is damaged");
        out.append(buffer, o.pos);
        if (out.size() > max_bytes) return too_large();
        if (o.pos == 0 && in.pos == in.size && last != 0) return fail("zstd data in zip entry is damaged");
    }
    return out;
}

struct Row {
    std::uint16_t method;
    MethodDecoder decoder;
};
constexpr std::array<Row, 2> decoders{{{method_zstd, decode_zstd}, {method_xz, decode_xz}}};

}  // namespace

MethodDecoder raw_method_decoder(std::uint16_t method) {
    for (const auto& row : decoders)
        if (row.method == method) return row.decoder;
    return nullptr;
}

}  // namespace meshlo::zip
