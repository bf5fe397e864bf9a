/*
 * Looks up the release the update manifest offers and, when asked to install, puts it in place of
 * the running program. Both entry points share one lookup, so an install decides afresh instead of
 * relying on an earlier check. The install then keeps a fixed order: key, download, signature,
 * program, swap, exit. Each step returns its error at once, so the swap is reached only when the
 * steps before it have succeeded. The swap is guarded by a lock and a flag that the install calls
 * of this process share.
 */
#include "updater/updater.hpp"

#include <mutex>

#include "base/endpoints.hpp"
#include "base/http.hpp"
#include "base/text.hpp"
#include "build_settings.hpp"
#include "updater/installer_format.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/program_swap.hpp"

namespace meshlo::updater {

namespace {

// An exchange that receives nothing for this long is given up; a body over its cap is stopped.
constexpr long stall_timeout_s = 30;
constexpr long connect_timeout_ms = 30'000;
constexpr std::size_t mib = 1024uz * 1024;
constexpr std::size_t max_manifest_bytes = 1 * mib;
constexpr std::size_t max_download_bytes = 512 * mib;

Result<std::string> prepared_endpoint() {
    const std::string& url = endpoints().updater_endpoint;
    if (!http::is_https_url(url))
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
    return url;
}

// The fields are filled by position, and the two times differ in unit: milliseconds to connect,
// seconds for a stall.
http::GetLimits limits(std::size_t max_bytes) { return {connect_timeout_ms, stall_timeout_s, max_bytes}; }

// The release the manifest offers this platform, when it is newer than this build.
Result<std::optional<Release>> newer_release() {
    auto endpoint = TRY(prepared_endpoint());
    http::Request request = http::https_get_request(endpoint, limits(max_manifest_bytes));
    request.headers = {{"Accept", "application/json"}};
    auto response = http::send(request);
    if (!response) {
        if (response.error().too_large)
            return fail("The update manifest could not be read: it is larger than " +
                        std::to_string(max_manifest_bytes / mib) + " MiB");
        return fail(response.error().message);
    }
    // "No content" means there is nothing to offer. It must be caught before the range check,
    // which would let 204 through to the manifest reader.
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299)
        return fail("Could not fetch a valid release JSON from the remote");
    auto release = TRY(read_manifest(response->body));
    auto current = parse_semver(build::version);
    // A build version that does not parse gives no offer instead of an error. Equal precedence is
    // no update either: 1.4.0+b2 is not offered to a 1.4.0+b1 build, because build metadata does
    // not count.
    if (!current || compare(release.semver, *current) <= 0) return std::nullopt;
    return release;
}

Result<std::string> download(const std::string& url) {
    http::Request request = http::get_request(url, limits(max_download_bytes));
    request.headers = {{"Accept", "application/octet-stream"}};
    auto response = http::send(request);
    if (!response) {
        const http::Failure& f = response.error();
        if (f.too_large)
            return fail("The update download was stopped: it is larger than " +
                        std::to_string(max_download_bytes / mib) + " MiB");
        if (f.timed_out)
            return fail("The update download timed out: nothing arrived for " + std::to_string(stall_timeout_s) +
                        " seconds. Try again later.");
        return fail(f.message);
    }
    if (response->status < 200 || response->status > 299)
        return fail("`Download request failed with status: " + http::status_text(response->status) + "`");
    // Moved out, as the body may be as large as 512 MiB and a copy would hold it twice.
    return std::move(response->body);
}

Result<PublicKey> configured_key() {
    const std::string& key = endpoints().updater_pubkey;
    if (key.empty())
        return fail("This build has no updater public key configured, so it cannot verify and install updates.");
    return parse_public_key(key);
}

}  // namespace

const json::Record<UpdateInfo>& record_of(std::type_identity<UpdateInfo>) {
    static const auto r = json::Record<UpdateInfo>("UpdateInfo", [] { return UpdateInfo{}; })
                              .field("available", &UpdateInfo::available)
                              .field("version", &UpdateInfo::version)
                              .field("notes", &UpdateInfo::notes);
    return r;
}

Result<UpdateInfo> check() {
    auto release = TRY(newer_release());
    if (!release) return UpdateInfo{};
    // The leading true is `available`; the empty record above keeps it false and leaves both texts
    // unset.
    return UpdateInfo{true, release->version, release->notes};
}

Result<> install(App& app) {
    auto release = TRY(newer_release());
    if (!release) return fail("no update available");
    // Before the download: without a usable key nothing it brings could be verified.
    auto key = TRY(configured_key());
    auto bytes = TRY(download(release->url));
    // Nothing reaches the disk before this.
    TRY(verify_signature(key, release->signature, bytes));
    auto program = TRY(program_from_download(std::move(bytes), max_download_bytes));
    auto running = running_program();
    if (!running) return fail("The running program could not be found: " + running.error().message());

    // The first install to start its program ends the process; a later one must not swap again.
    static std::mutex swap_mutex;
    // Set only after a successful swap, so a failed one leaves the next call free to try again.
    // The lock is held through the swap, so a second install waits for the first and then sees the
    // flag.
    static bool swapped = false;
    std::lock_guard lock(swap_mutex);
    if (swapped) return fail("An update has already been installed; the program is ending.");
    TRY(swap_and_start(app.executable_dir() / running->file_name, program, running->args));
    swapped = true;
    app.exit(0);
    return {};
}

}  // namespace meshlo::updater
