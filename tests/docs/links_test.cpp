// The documents' links lead somewhere: every relative link of README.md, DEVELOPERS.md and
// docs/*.md names a file of the tree, and its #anchor a heading of that file, as GitHub makes
// a heading's anchor (lower case, blanks to hyphens, punctuation dropped). Links in code
// blocks and to other sites are not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelpor::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KELPOR_SOURCE_DIR;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(text); std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a page, each line of a fenced code block and its fences left empty.
std::vector<std::string> prose_lines(const fs::path& page) {
    std::vector<std::string> prose = lines_of(file_text(page));
    bool fenced = false;
    for (std::string& line : prose) {
        const bool fence = line.starts_with("```");
        if (fenced || fence) line.clear();
        if (fence) fenced = !fenced;
    }
    return prose;
}

// A heading's anchor as GitHub makes it. The headings here are ASCII but for punctuation such
// as "…", which GitHub drops as it drops ASCII punctuation.
std::string anchor_of(std::string_view heading) {
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(byte));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

std::set<std::string> anchors_of(const fs::path& page) {
    std::set<std::string> anchors;
    for (const std::string& line : prose_lines(page)) {
        const std::size_t text = line.find_first_not_of('#');
        if (text == 0 || text == std::string::npos || line[text] != ' ') continue;
        anchors.insert(anchor_of(std::string_view(line).substr(text + 1)));
    }
    return anchors;
}

std::vector<fs::path> pages() {
    std::vector<fs::path> pages{"README.md", "DEVELOPERS.md"};
    std::vector<fs::path> docs;
    for (const auto& entry : fs::directory_iterator(kSource / "docs"))
        if (entry.path().extension() == ".md") docs.push_back("docs" / entry.path().filename());
    std::ranges::sort(docs);
    pages.insert(pages.end(), docs.begin(), docs.end());
    return pages;
}

// The targets of the page's links, "](TARGET)", each with its line.
std::vector<std::pair<std::size_t, std::string>> links_of(const fs::path& page) {
    std::vector<std::pair<std::size_t, std::string>> links;
    const std::vector<std::string> lines = prose_lines(kSource / page);
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t at = lines[i].find("]("); at != std::string::npos;
             at = lines[i].find("](", at + 2)) {
            const std::size_t end = lines[i].find(')', at);
            if (end != std::string::npos)
                links.emplace_back(i + 1, lines[i].substr(at + 2, end - at - 2));
        }
    return links;
}

TEST(Docs, EachLinkLeadsToAFileAndItsHeading) {
    int checked = 0;
    for (const fs::path& page : pages()) {
        for (const auto& [line, link] : links_of(page)) {
            if (link.find("://") != std::string::npos || link.starts_with("mailto:")) continue;
            ++checked;
            const std::size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const fs::path target =
                file.empty() ? page : (page.parent_path() / file).lexically_normal();
            SCOPED_TRACE(page.string() + ":" + std::to_string(line) + ": " + link);
            if (!fs::exists(kSource / target)) {
                ADD_FAILURE() << target << " is not in the tree";
                continue;
            }
            if (hash == std::string::npos || target.extension() != ".md") continue;
            EXPECT_TRUE(anchors_of(kSource / target).contains(link.substr(hash + 1)))
                << target << " has no heading whose anchor is #" << link.substr(hash + 1);
        }
    }
    EXPECT_GT(checked, 10) << "the documents' links were not found";
}

}  // namespace
}  // namespace kelpor::test
