// Names as the user typed them turned into host paths. Each component is looked up in the
// directory before it: an entry of exactly that name wins; otherwise the one entry equal to it
// ignoring the case of ASCII letters (every other byte matches exactly) is taken; where several
// are, the name names no file, and the lookup gives their paths instead. Both '/' and '\'
// separate components; a leading one makes the name absolute; "." and ".." keep their usual
// meaning. Every directory along the way must exist. Callers must not rely on the result
// staying valid: the tree can change between the lookup and the use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpor::files {

enum class LastComponent {
    MustExist,  // no match is a failure
    MayBeNew,   // no match resolves to the component as given
};

// Where a name leads.
struct DosPath {
    std::optional<std::string> path;  // the host path, or nullopt
    int error = 0;                    // errno's value where there is no path and no matches
    // Where there is no path because a component has no exact entry and several that differ
    // from it in case alone: their paths, in byte order, and the component as given.
    std::vector<std::string> matches;
    std::string component;
};

// The host path for name; none, with error, when a directory is missing (ENOENT) or cannot be
// searched, the name is empty (ENOENT) or ends in a separator (EISDIR), or (with MustExist) the
// last component has no match (ENOENT).
DosPath resolve_dos_path(std::string_view name, LastComponent last);

// "blink.ihx: BLINK.IHX and Blink.ihx differ from blink.ihx in case alone, and nothing is named
// exactly so: type the name of the one meant as it is written", for the matches of `path`.
std::string several_matches_text(const std::string& name, const DosPath& path);

}  // namespace kelpor::files
