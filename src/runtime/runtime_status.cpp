/*
 * Describes the status type to the JSON code: one function pairs each route with its texts, the
 * other ties each JSON key to a member of HermesRuntimeStatus. Callers choose between them with a
 * type_identity tag, so they need no object to ask, and both functions hand out static data that
 * outlives the call.
 */
#include "runtime/runtime_status.hpp"

namespace meshlo::runtime {

std::span<const json::EnumName<RuntimePathSource>> enum_names(std::type_identity<RuntimePathSource>) {
    using S = RuntimePathSource;
    // The returned span points into this array, so it has to be static. The size is written out: a
    // new enumerator needs both a row and a larger number here, since a number larger than the row
    // count would compile and leave a blank entry.
    static constexpr std::array<json::EnumName<S>, 7> names{{
        {S::configured, "configured", "Configured"},
        {S::sidecar, "sidecar", "Sidecar"},
        {S::path, "path", "Path"},
        {S::native_windows, "native_windows", "NativeWindows"},
        {S::wsl, "wsl", "Wsl"},
        {S::managed, "managed", "Managed"},
        {S::missing, "missing", "Missing"},
    }};
    return names;
}

const json::Record<HermesRuntimeStatus>& record_of(std::type_identity<HermesRuntimeStatus>) {
    using S = HermesRuntimeStatus;
    // These two go together on the members that are std::optional and on no others: a key that is
    // not there reads as the default, and an empty value is written as no key.
    constexpr auto dflt = json::Missing::use_default;
    constexpr auto out = json::Absent::leave_out;
    // Built on the first call and shared from then on. The factory starts from S{}, so the
    // defaults are the member initialisers in the header.
    static const auto r = json::Record<S>("HermesRuntimeStatus", [] { return S{}; })
                              .field("installed", &S::installed)
                              .field("missing", &S::missing)
                              .field("configuredPath", &S::configuredPath, dflt, out)
                              .field("pathSource", &S::pathSource)
                              .field("resolvedPath", &S::resolvedPath, dflt, out)
                              .field("wslDistro", &S::wslDistro, dflt, out)
                              .field("currentVersion", &S::currentVersion, dflt, out)
                              .field("latestVersion", &S::latestVersion, dflt, out)
                              .field("updateAvailable", &S::updateAvailable)
                              .field("installing", &S::installing)
                              .field("lastCheckedAt", &S::lastCheckedAt, dflt, out)
                              .field("lastError", &S::lastError, dflt, out)
                              .field("canStart", &S::canStart)
                              .field("fixAction", &S::fixAction)
                              .field("rollbackAvailable", &S::rollbackAvailable)
                              .field("releaseUrl", &S::releaseUrl, dflt, out)
                              .field("installAssetName", &S::installAssetName, dflt, out)
                              .field("hermesUpdateCheck", &S::hermesUpdateCheck, dflt, out);
    return r;
}

}  // namespace meshlo::runtime
