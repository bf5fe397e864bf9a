/*
 * Picks downloads out of the recorded requests by path prefix alone, so failed ones count too.
 */
#include "update_server.hpp"

#include <algorithm>

namespace meshlo::test {

namespace {

bool is_download(const RecordedRequest& r) { return r.path.starts_with("/files/"); }

}  // namespace

int UpdateServer::download_requests() const { return static_cast<int>(std::ranges::count_if(requests(), is_download)); }

std::string UpdateServer::download_accept() const {
    // Held in a local because rbegin, rend and latest must all point into one live container.
    auto all = requests();
    auto latest = std::ranges::find_if(all.rbegin(), all.rend(), is_download);
    return latest == all.rend() ? "" : latest->header("accept");
}

}  // namespace meshlo::test
