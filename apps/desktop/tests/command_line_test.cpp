/*
 * Tests what the program answers to its arguments: a status means it ends with that status, no
 * status means it starts. The helper hands over a temporary file as the output and reads back what
 * was printed.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zeduv_lib::command_line::answer;

struct Answered {
    std::optional<int> status;
    std::string printed;
};

Answered run(std::vector<const char*> args) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    Answered got{answer(args, out.get()), {}};
    // Reading must start at the beginning, and C streams need a repositioning call between writing
    // and reading.
    std::rewind(out.get());
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out.get())) > 0;) got.printed.append(buf, n);
    return got;
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithStatusZero) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.printed.starts_with("usage: zeduv [--help | --version]\n")) << help.printed;
    EXPECT_NE(help.printed.find("~/.local/share/com.zeduv.app"), std::string::npos) << help.printed;

    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.printed, std::string("zeduv ") + ZEDUV_VERSION + "\n");

    // The first of the two found wins, wherever it stands.
    EXPECT_EQ(run({"--version", "--help"}).printed, version.printed);
    EXPECT_EQ(run({"file.txt", "--help"}).printed, help.printed);
}

TEST(CommandLine, OtherArgumentsStartTheProgram) {
    // Only the exact long forms count, so "-h" and "--help=1" start the program too.
    for (const auto& args : std::vector<std::vector<const char*>>{{}, {"--verbose"}, {"-h"}, {"--help=1"}, {"help"}}) {
        const auto got = run(args);
        EXPECT_EQ(got.status, std::nullopt) << (args.empty() ? "(none)" : args.front());
        EXPECT_EQ(got.printed, "");
    }
}

TEST(CommandLine, AnOutputThatCannotBeWrittenEndsWithStatusOne) {
    // Every write to this device fails for lack of space. The stream may buffer the text, so the
    // failure may show only when it is flushed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"), &std::fclose);
    ASSERT_NE(full, nullptr);
    const std::vector<const char*> args{"--help"};
    EXPECT_EQ(answer(args, full.get()), 1);
}

}  // namespace
