// The README runs as written: every console and sh block, in order, in a scratch copy of the
// tree whose build/default is this build, as a newcomer runs them after the two set-up
// commands, and then those of the pages in docs/, in name order. Each console command shows
// what its page shows, each sh command succeeds, and what the commands leave behind is ignored
// by .gitignore. The conventions are those of readme.h (DEVELOPERS.md, "The README runs as
// written").
#include "readme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace kelpor::test {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shell in `cwd`, standard error into standard output so that the two come in the order
// they are written, as on a terminal.
ProcessResult shell(const std::string& command, const ChildSetup& setup) {
    return run_process("/bin/bash", {"-c", "exec 2>&1\n" + command}, setup);
}

// The tree's files as git knows them (tracked, and new ones it does not ignore), or without
// git every file but the build's and git's own.
std::vector<fs::path> source_files(const fs::path& source) {
    const ProcessResult listed = run_process(
        "/bin/sh", {"-c", "git ls-files -z --cached --others --exclude-standard"}, source.string());
    std::vector<fs::path> files;
    if (listed.exit_code == 0) {
        std::istringstream names(listed.out);
        for (std::string name; std::getline(names, name, '\0');) files.emplace_back(name);
        return files;
    }
    for (auto it = fs::recursive_directory_iterator(source); it != fs::end(it); ++it) {
        const fs::path relative = it->path().lexically_relative(source);
        if (it.depth() == 0 && (relative == "build" || relative == ".git")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) files.push_back(relative);
    }
    return files;
}

// What is in the scratch copy, but for the build and git's own files.
std::set<std::string> scratch_files(const fs::path& root) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        if (it.depth() == 0 && (relative == "build" || relative == ".git")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) files.insert(relative.string());
    }
    return files;
}

// The pages whose blocks run, in order: the README, then docs/*.md by name.
std::vector<std::string> pages() {
    std::vector<std::string> docs;
    for (const auto& entry : fs::directory_iterator(fs::path(KELPOR_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md")
            docs.push_back("docs/" + entry.path().filename().string());
    std::ranges::sort(docs);
    docs.insert(docs.begin(), "README.md");
    return docs;
}

// "README.md:120 (## A session): $ COMMAND"
std::string where(const std::string& page, const ReadmeBlock& block, const ReadmeCommand& command) {
    return page + ":" + std::to_string(command.line) + " (" + block.section +
           "): " + command.command;
}

// The first line where the output differs from what the page shows, named by its line of the
// page; empty when the two agree.
std::string difference(const std::string& page, const ReadmeCommand& command,
                       const std::vector<std::string>& output) {
    for (std::size_t i = 0; i < std::max(command.shown.size(), output.size()); ++i) {
        const std::string page_line = page + ":" + std::to_string(command.line + 1 + i);
        if (i >= command.shown.size())
            return page_line + ": the page shows no more, the command goes on with\n  \"" +
                   output[i] + "\"";
        if (i >= output.size())
            return page_line + ": the page shows\n  \"" + command.shown[i] +
                   "\"\nbut the command's output has ended";
        if (!shows(command.shown[i], output[i]))
            return page_line + ": the page shows\n  \"" + command.shown[i] +
                   "\"\nthe command gives\n  \"" + output[i] + "\"";
    }
    return {};
}

class Readme : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path source = KELPOR_SOURCE_DIR;
        for (const fs::path& file : source_files(source)) {
            if (!fs::exists(fs::symlink_status(source / file))) continue;  // deleted, not staged
            fs::create_directories((scratch_root() / file).parent_path());
            fs::copy(source / file, scratch_root() / file, fs::copy_options::copy_symlinks);
        }
        fs::create_directories(scratch_root() / "build");
        fs::create_directory_symlink(KELPOR_BUILD_DIR, scratch_root() / "build/default");
        // Until the Installing section the README runs the program where the build puts it,
        // so a kelpor found on PATH is a mistake of the README's.
        for (const char* name : {"kelpor", "kelpor-slow"}) {
            const std::string stub = stubs.path(name);
            std::ofstream(stub) << "#!/bin/sh\necho \"" << name
                                << ": the README runs ./build/default/src/" << name
                                << ", not one on PATH\" >&2\nexit 127\n";
            fs::permissions(stub, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        setup = {.cwd = scratch_root().string(),
                 .extra_env = {"PATH=" + stubs.root() + ":" + (path ? path : "/usr/bin:/bin")}};
    }

    // Runs the page's blocks; gives how many commands ran.
    int run_page(const std::string& page) {
        int run = 0;
        for (const ReadmeBlock& block :
             readme_blocks(file_text(fs::path(KELPOR_SOURCE_DIR) / page))) {
            if (block.info == "bash" || block.info == "shell" || block.info == "shell-session")
                ADD_FAILURE() << page << ":" << block.line << " (" << block.section
                              << "): a block of commands is `sh`, or `console` with their output";
            if ((block.info != "console" && block.info != "sh") || !block.not_run.empty()) continue;
            for (const ReadmeCommand& command : commands_of(block)) {
                ++run;
                run_command(page, block, command);
            }
        }
        return run;
    }

    void run_command(const std::string& page, const ReadmeBlock& block,
                     const ReadmeCommand& command) {
        if (command.command.find("sudo ") != std::string::npos) {
            ADD_FAILURE() << where(page, block, command)
                          << "\na block that needs sudo is not run here: put <!-- not run: "
                             "REASON --> before it";
            return;
        }
        const ProcessResult result = shell(command.command, setup);
        if (block.info == "sh") {
            EXPECT_EQ(result.exit_code, 0) << where(page, block, command)
                                           << "\nfails with exit code " << result.exit_code << ":\n"
                                           << result.out;
            return;
        }
        const std::string differs =
            difference(page, command, terminal_lines(without_busy_notes(result.out)));
        if (!differs.empty())
            ADD_FAILURE() << where(page, block, command) << "\n"
                          << differs << "\n(exit code " << result.exit_code << ")";
    }

    fs::path scratch_root() const { return scratch.root(); }

    TempDir scratch;
    TempDir stubs;
    ChildSetup setup;
};

TEST_F(Readme, RunsAsWritten) {
    const bool git = shell("git init -q", setup).exit_code == 0;
    const std::set<std::string> before = scratch_files(scratch_root());
    int run = 0;
    for (const std::string& page : pages()) run += run_page(page);
    EXPECT_GT(run, 10) << "the README's command blocks were not found";

    if (!git) GTEST_SKIP() << "without git, what the commands leave is not held to .gitignore";
    for (const std::string& file : scratch_files(scratch_root())) {
        if (before.contains(file)) continue;
        EXPECT_EQ(shell("git check-ignore -q --no-index -- '" + file + "'", setup).exit_code, 0)
            << file
            << ": the commands of the README or docs/ leave it, and .gitignore does not cover it";
    }
}

}  // namespace
}  // namespace kelpor::test
