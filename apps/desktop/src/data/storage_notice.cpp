/*
 * Turns the trouble met when opening the database into a title and a body, and hands them to the
 * desktop notifier. The kind is tested first; whatever is neither damaged nor unavailable is
 * worded as a full disk, in one of two ways.
 */
#include "data/storage_notice.hpp"

#include <string>

#include "notifications/desktop_notice.hpp"

namespace zeduv_lib::data {

StorageNotice storage_notice(const zeduv_data::data::StorageTrouble& trouble) {
    using Kind = zeduv_data::data::StorageTrouble::Kind;
    // Only the file name is shown, not its folder: a file kept at /data/old.db is named as old.db.
    if (trouble.kind == Kind::Damaged)
        return {"Zeduv's database was damaged",
                "Zeduv started with a new one, so presets, playlists and statistics begin again. The damaged file "
                "was kept as " +
                    trouble.set_aside.filename().string() + "."};
    if (trouble.kind == Kind::Unavailable)
        return {"Zeduv can't open its database",
                std::string(trouble.locked ? "Another program holds it." : "Its file or folder can't be written.") +
                    " Sessions still play with the built-in presets, but they aren't recorded and library changes "
                    "can't be saved until Zeduv can open it; it keeps trying."};
    // With the database in memory, library changes can't be saved either; otherwise only the
    // recording of sessions waits for room.
    if (trouble.in_memory)
        return {"The disk is full",
                "Zeduv can't open its database until there is room on the disk. Sessions still play with the "
                "built-in presets, but they aren't recorded and library changes can't be saved."};
    return {"The disk is full",
            "Zeduv can't record sessions until there is room on the disk. Sessions still play, and the ones you "
            "finish are recorded once there is room again."};
}

void tell_user(const StorageNotice& notice) { notifications::tell_desktop(notice.summary, notice.body); }

}  // namespace zeduv_lib::data
