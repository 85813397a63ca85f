// Writes the pages' TypeScript bindings of the command table, or checks that the copy the
// pages import is the same: `export_bindings --write FILE` or `export_bindings --check FILE`.
#include "commands.hpp"
#include "ipc/bindings.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "--write" && std::string_view(argv[1]) != "--check")) {
        std::fprintf(stderr, "usage: export_bindings --write|--check FILE\n");
        return 2;
    }
    const std::string text = zeduv_lib::ipc::typescript_bindings(*zeduv_lib::build_commands());
    if (std::string_view(argv[1]) == "--write") {
        std::ofstream(argv[2], std::ios::binary) << text;
        return 0;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    if (current.str() != text) {
        std::fprintf(stderr, "%s does not match the command table; regenerate it with\n  export_bindings --write %s\n",
                     argv[2], argv[2]);
        return 1;
    }
    return 0;
}
