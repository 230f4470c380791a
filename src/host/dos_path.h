// Names as the program holds them (MS-DOS style, letters in upper case) turned into host paths.
// Each component is looked up in the directory before it, ASCII letters matching in either
// case and every other byte exactly, so that a name reaches the entry it was typed from. An
// entry of exactly that name wins; otherwise, of the entries equal to it ignoring the case of
// letters, the first in byte order of the names is taken. Both '/' and '\' separate
// components; a leading one makes the name absolute; "." and ".." keep their usual meaning.
// Every directory along the way must exist. Callers must not rely on the result staying valid:
// the tree can change between the lookup and the use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpor::host {

enum class LastComponent {
    MustExist,  // no match is a failure
    MayBeNew,   // no match resolves to the component as given
};

// The host path for name; nullopt, with errno set, when a directory is missing (ENOENT) or
// cannot be searched, the name is empty (ENOENT) or ends in a separator (EISDIR), or (with
// MustExist) the last component has no match (ENOENT).
std::optional<std::string> resolve_dos_path(std::string_view name, LastComponent last);

}  // namespace kelpor::host
