/*
 * Finds the installable program in downloaded bytes by looking at the bytes, not at a file name.
 * The download is tried as a program first, then as a zip whose entries go through the same test
 * in order. Each failure carries the same message, with the archive's own error added where there
 * is one.
 */
#include "updater/installer_format.hpp"

#include <cstring>
#include <elf.h>

#include "base/zip.hpp"

namespace meshlo::updater {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t this_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t this_machine = EM_AARCH64;
#else
#error "unsupported machine"
#endif

// A 64-bit little-endian ELF executable or position-independent executable for this machine.
bool is_program(std::string_view bytes) {
    // The copy below reads a whole header, so shorter input has to be turned away first.
    if (bytes.size() < sizeof(Elf64_Ehdr)) return false;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
           header.e_ident[EI_DATA] == ELFDATA2LSB && (header.e_type == ET_EXEC || header.e_type == ET_DYN) &&
           header.e_machine == this_machine;
}

// This is the mark of a first entry; a zip without entries begins differently and is refused.
bool is_zip(std::string_view bytes) { return bytes.starts_with("PK\x03\x04"); }

constexpr const char* invalid_format = "invalid updater binary format";

}  // namespace

Result<std::string> program_from_download(std::string download, std::uint64_t max_bytes) {
    if (is_program(download)) return download;
    if (!is_zip(download)) return fail(invalid_format);
    auto archive = zip::Archive::open(download);
    if (!archive) return fail(invalid_format, archive.error());
    for (std::size_t i = 0; i < archive->entry_count(); ++i) {
        auto info = archive->entry(i);
        if (!info) return fail(invalid_format, info.error());
        if (info->name.ends_with('/') || info->is_symlink() || info->encrypted) continue;
        // The limit holds for each entry separately. An entry that cannot be read ends the search
        // with an error, while one that is merely no program is passed over.
        auto content = archive->read(i, max_bytes);
        if (!content) return fail(invalid_format, content.error());
        if (is_program(*content)) return std::move(*content);
    }
    return fail(invalid_format);
}

}  // namespace meshlo::updater
