#include "host/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelpor::host {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Only the ASCII letters have a case; every other byte must match exactly.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string path = dir;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry of dir that component names: itself when it exists as written, else the first in
// byte order of those equal to it ignoring case; nullopt when there is none or dir cannot be
// searched.
std::optional<std::string> match_entry(const std::string& dir, std::string_view component) {
    struct stat st {};
    const std::string exact = join(dir, component);
    if (::lstat(exact.c_str(), &st) == 0) return std::string(component);
    if (errno != ENOENT) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!stream) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !same_ignoring_case(name, component)) continue;
        if (!best || name < *best) best = std::string(name);
    }
    if (!best) errno = ENOENT;
    return best;
}

}  // namespace

std::optional<std::string> resolve_dos_path(std::string_view name, LastComponent last) {
    if (name.empty() || is_separator(name.back())) {
        errno = name.empty() ? ENOENT : EISDIR;
        return std::nullopt;
    }
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (end > start) components.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    std::string path = is_separator(name.front()) ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string_view component = components[i];
        if (component == "." || component == "..") {
            path = join(path, component);
            continue;
        }
        std::optional<std::string> entry = match_entry(path, component);
        if (!entry) {
            const bool is_last = i + 1 == components.size();
            if (!is_last || last == LastComponent::MustExist) return std::nullopt;
            entry = std::string(component);
        }
        path = join(path, *entry);
    }
    return path;
}

}  // namespace kelpor::host
