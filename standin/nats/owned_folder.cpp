#include "standin/nats/owned_folder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace natsroom {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOwnerFile = "owner";

// The start time of a process in clock ticks since boot (field 22 of its
// stat line), which tells a process id used again from the one recorded;
// empty when no such process runs.
std::string startTimeOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return {};
    // The command name in parentheses may hold spaces: count after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) return field;
    }
    return {};
}

}  // namespace

bool abandoned(const std::string& folder) {
    std::ifstream in(folder + "/" + kOwnerFile);
    long pid = 0;
    std::string start;
    if (!(in >> pid >> start) || pid <= 0) return false;
    return startTimeOf(pid) != start;
}

std::string makeOwnedFolder(const std::string& prefix) {
    std::error_code failure;
    const fs::path base = fs::temp_directory_path(failure);
    if (failure) return {};
    for (const auto& entry : fs::directory_iterator(base, failure)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix + "-", 0) == 0 && entry.is_directory(failure) &&
            abandoned(entry.path().string()))
            fs::remove_all(entry.path(), failure);
    }
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    const long self = static_cast<long>(getpid());
    std::ofstream(pattern + "/" + kOwnerFile) << self << ' ' << startTimeOf(self) << '\n';
    return pattern;
}

}  // namespace natsroom
