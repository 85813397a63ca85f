#pragma once
// The MCP tools Zeduv offers. Each tool is one function and one row of the table in catalogue.cpp
// (name, title, description, hints, argument names); the table's order is the order of
// registration and of every listing, and each tool's schemas come from its function's types.

#include <expected>
#include <string>
#include <vector>

#include "scheduler/records.hpp"
#include "toolgate/dispatch.hpp"
#include "toolgate/tool.hpp"

namespace zeduv_lib::mcp {

// A failure reaches the client as its text.
template <class T>
using Result = std::expected<T, std::string>;
using SessionResult = std::expected<std::string, scheduler::ReminderSchedulerError>;

// The definitions of every tool, fresh on each call, in catalogue order.
std::vector<toolgate::ToolDef> catalogue();

}  // namespace zeduv_lib::mcp
