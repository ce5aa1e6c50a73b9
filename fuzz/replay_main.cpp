// The main of every fuzz target in the ordinary builds (libFuzzer brings its own in the fuzz
// preset): runs the target once over each file of its seed corpus and of its reproducers, the
// inputs that made earlier campaigns fail. A target that no longer compiles against the code it
// drives breaks the build, and a finding that comes back fails the target's test: a crash, an
// abort or a sanitizer's report ends the program with a failure status.
//   <target> [--reproducers <folder>] <file or folder>...
// Every path named must exist, except the reproducers folder, which a target without findings
// does not have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files of a folder in name order (runs repeat), or the file itself.
bool collect(const fs::path& path, std::vector<fs::path>* files) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files->push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file()) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return !error;
}

bool readFile(const fs::path& path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const bool reproducers = std::strcmp(argv[i], "--reproducers") == 0 && i + 1 < argc;
        const fs::path path = reproducers ? argv[++i] : argv[i];
        std::error_code error;
        if (reproducers && !fs::exists(path, error)) {
            continue;
        }
        if (!collect(path, &files)) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs (usage: %s [--reproducers <folder>] <file or folder>...)\n",
                     argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (const fs::path& file : files) {
        if (!readFile(file, &bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        // A buffer of exactly the input's size, as libFuzzer gives: a read past its end is a
        // sanitizer's finding, not a read into the vector's spare capacity.
        std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), input.get());
        LLVMFuzzerTestOneInput(input.get(), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs ran through\n", files.size());
    return 0;
}
