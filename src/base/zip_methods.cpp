#include "base/zip_methods.hpp"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <cstdlib>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <memory>
#include <string>
#include <zstd.h>

#include "base/zip_inflate64.hpp"

namespace meshlo::zip {

namespace {

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t method_deflate64 = 9;
constexpr std::uint16_t method_bzip2 = 12;
constexpr std::uint16_t method_lzma = 14;
constexpr std::uint16_t method_zstd = 93;
constexpr std::uint16_t method_xz = 95;

std::unexpected<Error> damaged(const char* format) {
    return fail(std::string(format) + " data in zip entry is damaged");
}

// What one call of a library decoder found. The call takes what it can of `in` (advancing
// it), writes at most `room` bytes to `out` and sets `produced` to their count.
enum class Step { more, ended, damaged };

// Drives a library decoder over the raw pieces until its stream ends. `Codec` has
// `const char* format`, `Result<> start()` and
// `Step step(std::string_view& in, bool input_ended, char* out, std::size_t room, std::size_t& produced)`.
template <class Codec>
Result<> run_codec(Codec& codec, const RawSource& raw, const ContentSink& out) {
    TRY(codec.start());
    char buffer[content_piece_size];  // on the stack: no heap traffic per entry
    std::string_view in;
    bool input_ended = false;
    for (;;) {
        if (in.empty() && !input_ended) {
            in = TRY(raw());
            input_ended = in.empty();
        }
        std::size_t before = in.size(), produced = 0;
        Step step = codec.step(in, input_ended, buffer, sizeof buffer, produced);
        if (step == Step::damaged) return damaged(codec.format);
        if (produced > 0) TRY(out({buffer, produced}));
        if (step == Step::ended) return {};
        // Neither input taken nor content made: the stream cannot end.
        if (produced == 0 && in.size() == before) return damaged(codec.format);
    }
}

Result<> decode_stored(const RawSource& raw, std::uint64_t, const ContentSink& out) {
    for (;;) {
        auto piece = TRY(raw());
        if (piece.empty()) return {};
        TRY(out(piece));
    }
}

// Deflate through Intel's ISA-L, which decodes it about three times as fast as zlib.
struct Deflate {
    const char* format = "deflate";
    std::unique_ptr<inflate_state> state = std::make_unique_for_overwrite<inflate_state>();
    Result<> start() {
        isal_inflate_init(state.get());
        state->crc_flag = ISAL_DEFLATE;  // raw Deflate; the reader checks the CRC-32 itself
        return {};
    }
    Step step(std::string_view& in, bool, char* out, std::size_t room, std::size_t& produced) {
        state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
        state->avail_in = static_cast<std::uint32_t>(in.size());
        state->next_out = reinterpret_cast<std::uint8_t*>(out);
        state->avail_out = static_cast<std::uint32_t>(room);
        int rc = isal_inflate(state.get());
        // ISA-L hands back the bytes it read ahead, at a stream's end and on damage alike, and
        // those can reach into earlier pieces (on damage past all input): only what this piece
        // gave counts as taken, and what lies after the end is trailing data.
        in.remove_prefix(in.size() - std::min<std::size_t>(state->avail_in, in.size()));
        produced = room - state->avail_out;
        if (rc != ISAL_DECOMP_OK) return Step::damaged;
        return state->block_state == ISAL_BLOCK_FINISH ? Step::ended : Step::more;
    }
};

struct Bzip2 {
    const char* format = "bzip2";
    bz_stream b{};
    bool live = false;
    Result<> start() {
        live = BZ2_bzDecompressInit(&b, 0, 0) == BZ_OK;
        if (!live) return fail("bzip2 decoder failed to start");
        return {};
    }
    Step step(std::string_view& in, bool, char* out, std::size_t room, std::size_t& produced) {
        b.next_in = const_cast<char*>(in.data());
        b.avail_in = static_cast<unsigned int>(in.size());
        b.next_out = out;
        b.avail_out = static_cast<unsigned int>(room);
        int rc = BZ2_bzDecompress(&b);
        in.remove_prefix(in.size() - b.avail_in);
        produced = room - b.avail_out;
        if (rc == BZ_STREAM_END) return Step::ended;
        return rc == BZ_OK ? Step::more : Step::damaged;
    }
    ~Bzip2() {
        if (live) BZ2_bzDecompressEnd(&b);
    }
};

// liblzma's streams, for XZ and for the zip form of LZMA.
struct LzmaStream {
    lzma_stream s = LZMA_STREAM_INIT;
    Step code(std::string_view& in, bool input_ended, char* out, std::size_t room, std::size_t& produced) {
        s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        s.avail_in = in.size();
        s.next_out = reinterpret_cast<std::uint8_t*>(out);
        s.avail_out = room;
        lzma_ret rc = lzma_code(&s, input_ended ? LZMA_FINISH : LZMA_RUN);
        in.remove_prefix(in.size() - s.avail_in);
        produced = room - s.avail_out;
        if (rc == LZMA_STREAM_END) return Step::ended;
        return rc == LZMA_OK || rc == LZMA_BUF_ERROR ? Step::more : Step::damaged;
    }
    ~LzmaStream() { lzma_end(&s); }
};

struct Xz {
    const char* format = "xz";
    LzmaStream lzma;
    Result<> start() {
        if (lzma_stream_decoder(&lzma.s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
            return fail("xz decoder failed to start");
        return {};
    }
    Step step(std::string_view& in, bool input_ended, char* out, std::size_t room, std::size_t& produced) {
        return lzma.code(in, input_ended, out, room, produced);
    }
};

// Zip's LZMA: a version (2 bytes) and the size of the properties (2 bytes), the LZMA
// properties, then a raw LZMA stream that may or may not end with an end marker. The
// stated size tells the decoder where the content ends.
struct Lzma {
    const char* format = "lzma";
    LzmaStream lzma;
    std::uint64_t stated_size;
    std::string header;
    bool started = false;
    explicit Lzma(std::uint64_t size) : stated_size(size) {}
    Result<> start() { return {}; }

    // Takes header bytes from `in` and starts the decoder once they are all there; false
    // when the header is damaged.
    bool take_header(std::string_view& in) {
        auto take_until = [&](std::size_t size) {
            std::size_t n = std::min(in.size(), size - header.size());
            header.append(in.substr(0, n));
            in.remove_prefix(n);
            return header.size() == size;
        };
        if (!take_until(4)) return true;
        std::size_t properties = static_cast<unsigned char>(header[2]) | static_cast<unsigned char>(header[3]) << 8;
        if (!take_until(4 + properties)) return true;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(header.data() + 4),
                                   properties) != LZMA_OK)
            return false;
        std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(
            static_cast<lzma_options_lzma*>(filters[0].options), &std::free);
        // A window larger than the content is never used: the stated size bounds the memory.
        options->dict_size = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(options->dict_size, std::max<std::uint64_t>(stated_size, LZMA_DICT_SIZE_MIN)));
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*options, stated_size);
        started = lzma_raw_decoder(&lzma.s, filters) == LZMA_OK;
        return started;
    }
    Step step(std::string_view& in, bool input_ended, char* out, std::size_t room, std::size_t& produced) {
        if (!started) {
            if (!take_header(in) || (!started && input_ended)) return Step::damaged;
            if (!started) return Step::more;
        }
        return lzma.code(in, input_ended, out, room, produced);
    }
};

struct Zstd {
    const char* format = "zstd";
    ZSTD_DStream* d = ZSTD_createDStream();
    bool between_frames = false;  // the last frame is complete and all of it handed on
    Result<> start() {
        if (!d) return fail("zstd decoder failed to start");
        return {};
    }
    Step step(std::string_view& in, bool input_ended, char* out, std::size_t room, std::size_t& produced) {
        // The content ends with the input, between frames.
        if (input_ended && in.empty() && between_frames) return Step::ended;
        ZSTD_inBuffer i{in.data(), in.size(), 0};
        ZSTD_outBuffer o{out, room, 0};
        std::size_t left = ZSTD_decompressStream(d, &o, &i);
        in.remove_prefix(i.pos);
        produced = o.pos;
        if (ZSTD_isError(left)) return Step::damaged;
        between_frames = left == 0;
        return Step::more;
    }
    ~Zstd() { ZSTD_freeDStream(d); }
};

// The methods whose decoder needs nothing but the raw bytes.
template <class Codec>
Result<> decode_with(const RawSource& raw, std::uint64_t, const ContentSink& out) {
    Codec codec;
    return run_codec(codec, raw, out);
}
Result<> decode_lzma(const RawSource& raw, std::uint64_t stated_size, const ContentSink& out) {
    Lzma codec(stated_size);
    return run_codec(codec, raw, out);
}
Result<> decode_deflate64(const RawSource& raw, std::uint64_t, const ContentSink& out) { return inflate64(raw, out); }

struct Row {
    std::uint16_t method;
    MethodDecoder decoder;
};
constexpr std::array<Row, 7> decoders{{
    {method_stored, decode_stored},
    {method_deflate, decode_with<Deflate>},
    {method_deflate64, decode_deflate64},
    {method_bzip2, decode_with<Bzip2>},
    {method_lzma, decode_lzma},
    {method_zstd, decode_with<Zstd>},
    {method_xz, decode_with<Xz>},
}};

}  // namespace

MethodDecoder method_decoder(std::uint16_t method) {
    for (const auto& row : decoders)
        if (row.method == method) return row.decoder;
    return nullptr;
}

}  // namespace meshlo::zip
