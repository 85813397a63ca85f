#pragma once
// The settings record as the application uses it: the data library's record, and its one-line
// form for the log.

#include <string>

#include "zeduv_data/settings/settings.hpp"

namespace zeduv_lib::settings {

namespace ds = zeduv_data::settings;
using Settings = ds::Settings;

// The one-line form that start-up logs after "loaded settings: " and a saved change after
// "applying settings: ".
std::string summary(const Settings& settings);

}  // namespace zeduv_lib::settings
