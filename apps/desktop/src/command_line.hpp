#pragma once
// The two options the program answers by itself, before anything else starts: "--help" and
// "--version" print their text and end the process, without a display, a session bus or the
// data folder. Every other argument is left to the running instance (a second launch hands its
// arguments over and ends).

#include <cstdio>
#include <optional>
#include <span>

namespace zeduv_lib::command_line {

// The exit status when an argument asks for the help or the version, after printing it to `out`
// (0, or 1 when it could not be written); nothing when the program should start.
std::optional<int> answer(std::span<const char* const> args, std::FILE* out);

}  // namespace zeduv_lib::command_line
