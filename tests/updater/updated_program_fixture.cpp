// Stands in for a new release: writes "update-marker" beside itself with its arguments,
// one a line, then exits.
#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::ofstream marker(dir / "update-marker.tmp");
    for (int i = 1; i < argc; ++i) marker << argv[i] << '\n';
    marker.close();
    std::filesystem::rename(dir / "update-marker.tmp", dir / "update-marker");
    return 0;
}
