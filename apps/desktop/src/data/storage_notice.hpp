#pragma once
// Telling the user, once per start, that the database could not be used as it was: a desktop
// notification (see notifications/desktop_notice.hpp).

#include <string>

#include "zeduv_data/data/database.hpp"

namespace zeduv_lib::data {

struct StorageNotice {
    std::string summary;
    std::string body;
};

// The words for what start-up found.
StorageNotice storage_notice(const zeduv_data::data::StorageTrouble& trouble);

// Sends the notification without waiting for it; main thread, with the main loop running or about
// to run. A failure is logged.
void tell_user(const StorageNotice& notice);

}  // namespace zeduv_lib::data
