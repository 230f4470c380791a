// The install the README describes, into a prefix of the test's own: man finds and shows
// kelpor(1) and kelpor-slow(1) through the PATH that finds the programs, the build's packages
// (scripts/install-deps, the README's first command) hold what man needs, and the README's
// command that removes what the install manifest lists leaves nothing behind, no empty folder
// of KELPOR's either. The install is of the default component, whose manifest is a file of its
// own, so that the manifest of an install the user made is never written over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "process.h"
#include "readme.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

namespace fs = std::filesystem;

const std::string kManifest = KELPOR_BUILD_DIR "/install_manifest_Unspecified.txt";

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string required_program(const std::string& name) {
    std::string path = program_on_path(name);
    if (path.empty()) ADD_FAILURE() << name << " is not on PATH (scripts/install-deps installs it)";
    return path;
}

// man as a user runs it once the prefix's bin is on PATH: no MANPATH, so that man finds the
// pages beside the programs.
ProcessResult man(const std::string& prefix, const std::vector<std::string>& args) {
    std::vector<std::string> all{
        "-u",           "MANPATH",     "PATH=" + prefix + "/bin:" + std::getenv("PATH"),
        "MANPAGER=cat", "MANWIDTH=80", required_program("man")};
    all.insert(all.end(), args.begin(), args.end());
    return run_process("/usr/bin/env", all, ChildSetup{});
}

// The command of the README's block that removes what the manifest lists, "sudo" left out, on
// the test's manifest.
std::string removal_command() {
    const std::string readme = file_text(KELPOR_SOURCE_DIR "/README.md");
    for (const ReadmeBlock& block : readme_blocks(readme))
        for (const ReadmeCommand& command : commands_of(block)) {
            std::string line = command.command;
            const std::string manifest = "build/default/install_manifest.txt";
            const auto at = line.find("< " + manifest);
            if (at == std::string::npos) continue;
            if (line.starts_with("sudo ")) line.erase(0, 5);
            return line.replace(line.find(manifest), manifest.size(), kManifest);
        }
    return "";
}

// The package that holds `path` on this Debian system; empty where dpkg does not know it.
std::string package_of(const std::string& path) {
    const ProcessResult found = run_process(
        "/bin/sh", {"-c", "dpkg-query -S \"$(readlink -f \"$0\")\"", path}, ChildSetup{});
    if (found.exit_code != 0) return "";
    return found.out.substr(0, found.out.find(':'));
}

TEST(Install, ManShowsThePagesAndTheRemovalLeavesNothing) {
    TempDir prefix;
    const ProcessResult installed = run_process(
        required_program("cmake"),
        {"--install", KELPOR_BUILD_DIR, "--prefix", prefix.root(), "--component", "Unspecified"},
        ChildSetup{});
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

    for (const std::string page : {"kelpor", "kelpor-slow"}) {
        const ProcessResult where = man(prefix.root(), {"-w", page});
        EXPECT_EQ(where.exit_code, 0) << page << ": " << where.err;
        EXPECT_EQ(fs::canonical(where.out.substr(0, where.out.find('\n'))),
                  fs::canonical(prefix.path("share/man/man1/kelpor.1.gz")))
            << page;
        const ProcessResult shown = man(prefix.root(), {page});
        EXPECT_EQ(shown.exit_code, 0) << page << ": " << shown.err;
        EXPECT_THAT(shown.out, ::testing::HasSubstr("kelpor-slow")) << page;
    }

    const std::string remove = removal_command();
    ASSERT_FALSE(remove.empty()) << "the README's command on install_manifest.txt";
    const ProcessResult removed = run_process("/bin/bash", {"-c", remove}, ChildSetup{});
    EXPECT_EQ(removed.exit_code, 0) << remove << ": " << removed.err;
    EXPECT_EQ(prefix.snapshot(), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(fs::exists(prefix.path("share/doc/kelpor")));
}

// The README's first command installs the build's packages: man and the formatter it runs are
// among them, for a minimal system has neither.
TEST(Install, TheBuildsPackagesHoldWhatManNeeds) {
    const std::string script = file_text(KELPOR_SOURCE_DIR "/scripts/install-deps");
    std::smatch build;
    ASSERT_TRUE(std::regex_search(script, build, std::regex("\npackages=\\(([^)]*)\\)")));
    const std::string packages = " " + build[1].str() + " ";
    for (const char* program : {"man", "nroff"}) {
        const std::string path = required_program(program);
        const std::string package = package_of(path);
        if (package.empty()) GTEST_SKIP() << "dpkg does not know " << path;
        EXPECT_THAT(packages, ::testing::HasSubstr(" " + package + " ")) << program;
    }
}

}  // namespace
}  // namespace kelpor::test
