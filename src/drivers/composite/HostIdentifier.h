// The host's persistent identifier, which the composite driver sends to the phone (vendor request
// 0xA3): "{" + a random UUID as 8-4-4-4-12 hexadecimal digits + "}", 38 bytes, no line end.
//
// Kept in <folder>/host-uuid, the folder being /var/lib/torvane-vyn (root's). The file is opened
// without following a symbolic link and must be a regular file; it is replaced by writing a
// temporary file in the same folder and renaming it over the old name, so a link planted there is
// replaced, never written through, and a reader never sees half a value. A stored value that is
// not in the expected form is never sent: the caller makes a new one.
//
// Under TV_USB_SIMBUS (tests and demos) the folder is TV_HOST_ID_DIR when that is set, so that a
// run needs no root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace composite {

inline constexpr size_t kHostIdentifierLength = 38;

class HostIdentifierStore {
public:
    explicit HostIdentifierStore(std::string folder);

    // /var/lib/torvane-vyn, or TV_HOST_ID_DIR under TV_USB_SIMBUS.
    static std::string defaultFolder();
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits of either case.
    static bool isWellFormed(std::string_view text);
    // A new identifier from a random (version 4) UUID.
    static std::string generate();

    const std::string& folder() const { return folder_; }
    std::string filePath() const { return folder_ + "/host-uuid"; }

    // The stored identifier; nullopt when the file is absent, not a regular file (a link
    // included), unreadable or not well formed.
    std::optional<std::string> load() const;
    // Stores `identifier` (well formed) in place of what is there, creating the folder (0755) when
    // it is missing. False, with errno's text in `error`, when it cannot.
    bool store(const std::string& identifier, std::string* error = nullptr) const;

private:
    std::string folder_;
};

}  // namespace composite
