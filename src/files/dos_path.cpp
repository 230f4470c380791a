#include "files/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

namespace kelpor::files {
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

// The entries of dir that component names: itself alone when it exists as written, else those
// equal to it ignoring case, in byte order; nullopt, with errno set, when dir cannot be searched.
std::optional<std::vector<std::string>> matching_entries(const std::string& dir,
                                                         std::string_view component) {
    struct stat st {};
    if (::lstat(join(dir, component).c_str(), &st) == 0)
        return std::vector<std::string>{std::string(component)};
    if (errno != ENOENT) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!stream) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && same_ignoring_case(name, component))
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string_view> components_of(std::string_view name) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (end > start) components.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

DosPath failure(int error) {
    DosPath none;
    none.error = error;
    return none;
}

}  // namespace

DosPath resolve_dos_path(std::string_view name, LastComponent last) {
    if (name.empty() || is_separator(name.back())) return failure(name.empty() ? ENOENT : EISDIR);
    const std::vector<std::string_view> components = components_of(name);
    std::string path = is_separator(name.front()) ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string_view component = components[i];
        if (component == "." || component == "..") {
            path = join(path, component);
            continue;
        }
        const auto entries = matching_entries(path, component);
        if (!entries) return failure(errno);
        if (entries->size() > 1) {
            DosPath several;
            several.component = component;
            for (const std::string& entry : *entries) several.matches.push_back(join(path, entry));
            return several;
        }
        const bool is_last = i + 1 == components.size();
        if (entries->empty() && (!is_last || last == LastComponent::MustExist))
            return failure(ENOENT);
        path = join(path, entries->empty() ? component : entries->front());
    }
    DosPath found;
    found.path = std::move(path);
    return found;
}

std::string several_matches_text(const std::string& name, const DosPath& path) {
    std::string listed;
    for (std::size_t i = 0; i < path.matches.size(); ++i) {
        if (i > 0) listed += i + 1 == path.matches.size() ? " and " : ", ";
        listed += path.matches[i];
    }
    return name + ": " + listed + " differ from " + path.component +
           " in case alone, and nothing is named exactly so: type the name of the one meant as "
           "it is written";
}

}  // namespace kelpor::files
