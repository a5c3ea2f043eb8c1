#include "support/sim_root.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

std::string SourceDir() {
    const std::string src = __FILE__;
    // "/src/tests/support/sim_root.cpp" gives "/src"; the last "/tests/" counts, so a checkout
    // below another tests directory works too.
    return src.substr(0, src.rfind("/tests/"));
}

std::string ArtDir() {
    const std::string bin = KARVEL_BIN;
    return bin.substr(0, bin.rfind('/'));
}

void CopySimFiles(const TempRoot& root, std::initializer_list<const char*> paths) {
    const fs::path sim = SourceDir() + "/sim/root";
    for (const char* p : paths) {
        const std::string to = "/" + std::string(p);
        // `p` must be relative, because joining an absolute path would drop `sim` from the result.
        if (!fs::is_directory(sim / p)) {
            fs::create_directories(fs::path(root.At(to)).parent_path());
            fs::copy_file(sim / p, root.At(to), fs::copy_options::overwrite_existing);
            continue;
        }
        fs::create_directories(root.At(to));
        for (const auto& e : fs::directory_iterator(sim / p))
            if (e.is_regular_file())
                fs::copy_file(e.path(), root.At(to + "/" + e.path().filename().string()),
                              fs::copy_options::overwrite_existing);
    }
}

void SetSetupValue(const TempRoot& root, const std::string& key, const std::string& value) {
    std::string setup = "\n" + root.Read("/opt/set/setup.txt");
    const size_t at = setup.find("\n" + key + ":");
    if (at == std::string::npos) throw std::runtime_error("no setup line " + key);
    const size_t end = setup.find('\n', at + 1);
    setup.replace(at + 1, end - at - 1, key + ": " + value);
    root.Write("/opt/set/setup.txt", setup.substr(1));
}
