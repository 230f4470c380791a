// A real directory under /tmp for one test, removed with everything in it at the end. Paths
// given to its helpers are relative to it; a path ending in '/' is a directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kelpor::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = "/tmp/kelpor-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                ::chmod(entry.path().c_str(), 0700);
        std::filesystem::remove_all(root_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // Makes a file holding its own relative path (or the given text), or a directory.
    void add(const std::string& relative, const std::string* text = nullptr) const {
        const std::filesystem::path full = path(relative);
        if (relative.ends_with('/')) {
            std::filesystem::create_directories(full);
            return;
        }
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << (text ? *text : relative);
    }
    void add(const std::string& relative, const std::string& text) const { add(relative, &text); }

    std::string contents(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Every file and link below the root (relative path -> contents, or "-> target" for a link).
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
            const std::string relative = entry.path().lexically_relative(root_);
            if (entry.is_symlink())
                files[relative] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                files[relative] = contents(relative);
        }
        return files;
    }

    mode_t mode(const std::string& relative) const {
        struct stat st {};
        EXPECT_EQ(::lstat(path(relative).c_str(), &st), 0) << relative;
        return st.st_mode & 07777;
    }

  private:
    std::string root_;
};

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kelpor::test
