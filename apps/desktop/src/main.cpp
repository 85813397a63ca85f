#include "command_line.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    // "--help" and "--version" are answered before anything starts (no display needed).
    if (auto status = zeduv_lib::command_line::answer({argv + 1, argc > 0 ? argc - 1U : 0U}, stdout)) return *status;
    return zeduv_lib::run();
}
