/*
 * Keeps the managed runtime's record as JSON and decides from its last check time whether another
 * update check is due. Reading goes from the root folder through a size-limited file read to the
 * decoder, and a failure on the way yields the empty record, while writing reports its failures.
 * Reading and writing are separate calls that take no lock themselves, so code that changes the
 * record has to hold managed_runtime_lock across both.
 */
#include "runtime/metadata.hpp"

#include <charconv>
#include <chrono>
#include <system_error>

#include "base/os_error.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace meshlo::runtime {

namespace fs = std::filesystem;

const json::Record<RuntimeMetadata>& record_of(std::type_identity<RuntimeMetadata>) {
    using M = RuntimeMetadata;
    constexpr auto dflt = json::Missing::use_default;
    constexpr auto out = json::Absent::leave_out;
    // Built once, on first use. A new member needs a line here to be read and written, and
    // field_count in parse_runtime_metadata has to grow with it.
    static const auto r = json::Record<M>("RuntimeMetadata", [] { return M{}; })
                              .field("managedPath", &M::managedPath, dflt, out)
                              .field("managedVersion", &M::managedVersion, dflt, out)
                              .field("previousPath", &M::previousPath, dflt, out)
                              .field("previousVersion", &M::previousVersion, dflt, out)
                              .field("latestVersion", &M::latestVersion, dflt, out)
                              .field("latestReleaseUrl", &M::latestReleaseUrl, dflt, out)
                              .field("lastCheckedAt", &M::lastCheckedAt, dflt, out)
                              .field("lastError", &M::lastError, dflt, out);
    return r;
}

Result<fs::path> managed_runtime_root() {
    auto data = platform::app_data_dir();
    if (!data) return fail("unknown path");
    return *data / "runtime" / "hermes";
}

fs::path managed_current_exe(const fs::path& root) { return root / "current" / "hermes"; }
fs::path managed_previous_exe(const fs::path& root) { return root / "previous" / "hermes"; }

RuntimeMetadata parse_runtime_metadata(std::string_view text) {
    constexpr std::size_t field_count = 8;
    auto doc = json::parse_document(text);
    if (!doc) return {};
    // A record given as an array must hold exactly one value per field; seven or nine values give
    // the empty record.
    if (doc->value.is_array() && doc->value.size() != field_count) return {};
    json::Context c;
    // The context only points at the duplicates held by `doc`, so `doc` has to live until the
    // decoding is done.
    c.duplicates = &doc->duplicates;
    auto record = json::Codec<RuntimeMetadata>::decode(doc->value, c);
    return record ? *record : RuntimeMetadata{};
}

std::string runtime_metadata_text(const RuntimeMetadata& record) { return json::pretty(json::encode(record)); }

RuntimeMetadata read_runtime_metadata() {
    auto root = managed_runtime_root();
    if (!root) return {};
    constexpr std::size_t max_record_bytes = 1024uz * 1024;
    auto text = platform::read_regular_file(*root / "runtime.json", max_record_bytes);
    if (!text) return {};
    return parse_runtime_metadata(*text);
}

Result<> write_runtime_metadata(const RuntimeMetadata& record) {
    auto root = TRY(managed_runtime_root());
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(os_error_text(ec));
    return platform::rewrite_user_file(root / "runtime.json", runtime_metadata_text(record));
}

std::mutex& managed_runtime_lock() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static std::mutex lock;
    return lock;
}

namespace {

std::optional<std::uint64_t> clock_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // The sign is tested on the uncut value because duration_cast cuts towards zero: half a second
    // before 1970 would otherwise pass as second 0.
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    // from_chars takes no plus sign, so one is removed here. "+5" gives 5, while "+" and "++5"
    // give none.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char ch : s)
        if (ch < '0' || ch > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is one more than the type holds and
    // gives none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string unix_time_now_string() { return std::to_string(clock_seconds().value_or(0)); }

bool runtime_update_check_due(const RuntimeMetadata& record) {
    return runtime_update_check_due_at(record, clock_seconds());
}

bool runtime_update_check_due_at(const RuntimeMetadata& record, std::optional<std::uint64_t> now_seconds) {
    constexpr std::uint64_t day = 86'400;
    if (!record.lastCheckedAt || record.lastCheckedAt->empty()) return true;
    auto checked = parse_u64(*record.lastCheckedAt);
    if (!checked) return true;
    if (!now_seconds) return false;
    // A time more than a day ahead was taken by a clock that was wrong then or is wrong now.
    if (*checked > *now_seconds) return *checked - *now_seconds > day;
    // A check at 1000 is due again from 87400 on, but not yet at 87399.
    return *now_seconds - *checked >= day;
}

}  // namespace meshlo::runtime
