// Linked into every fuzz target. Code under test may write its log or settings under the XDG
// folders (and the log removes earlier days' files there); a fuzz run, short or long, gets folders
// of its own instead, removed when the run ends, so it never touches the user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-fuzz-xdg.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();  // running without a scratch folder could write into the user's folders
    }
    scratchFolder() = pattern;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const std::string sub = pattern + "/" + name;
        std::filesystem::create_directory(sub);
        ::setenv(name, sub.c_str(), 1);
    }
    std::atexit(removeScratch);
    return 0;
}
