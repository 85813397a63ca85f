/*
 * Holds the haptics strength to 1 through 100, both ends allowed.
 */
#include "zeduv_data/settings/haptics.hpp"

namespace zeduv_data::settings {

void Validate<HapticsSettings>::check(HapticsSettings& haptics, Check& check) {
    check.range("strength", haptics.strength, 1, 100);
}

}  // namespace zeduv_data::settings
