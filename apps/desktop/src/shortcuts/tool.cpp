#include "shortcuts/tool.hpp"

#include <gio/gio.h>
#include <sys/prctl.h>

#include "platform/gobject/gobject.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace zeduv_lib::shortcuts {

namespace {

namespace gobject = platform::gobject;

struct Pending {
    std::function<void(ToolRun)> done;
};

std::string bytes_text(const gobject::Bytes& bytes) {
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

std::string status_words(GSubprocess* process) {
    if (g_subprocess_get_if_exited(process))
        return fmt::format("exit status: {}", g_subprocess_get_exit_status(process));
    if (g_subprocess_get_if_signaled(process)) {
        const int signal = g_subprocess_get_term_sig(process);
        const char* name = sigabbrev_np(signal);
        return name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
    }
    return "unknown status";
}

void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    // The reference `run_tool` handed over with the call.
    const auto process = gobject::Ref<GSubprocess>::adopt(G_SUBPROCESS(source));
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    gobject::Error error;
    ToolRun run;
    run.started = true;
    const bool finished = g_subprocess_communicate_finish(process.get(), result, &out, &err, error.out());
    const gobject::Bytes out_bytes(out), err_bytes(err);
    if (!finished) {
        // Reading its output failed; make sure it is gone and report the failure as its end.
        g_subprocess_force_exit(process.get());
        run.status = error.message_or("failed to read its output");
    } else {
        run.success = g_subprocess_get_successful(process.get());
        run.status = status_words(process.get());
    }
    run.out = bytes_text(out_bytes);
    run.err = bytes_text(err_bytes);
    pending->done(std::move(run));
}

// The tool ends with the program: a hung tool is not left behind after quitting.
void end_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

}  // namespace

void run_tool(const std::vector<std::string>& args, std::function<void(ToolRun)> done) {
    // Look the tool up first: where it is not installed (the usual case on Linux) the answer needs
    // no child process, and forking this large process every time the settings window polls the
    // list would cost far more than the lookup. The error reads as the one a failed start gives.
    const gobject::Chars found(g_find_program_in_path(kTool));
    if (!found) {
        ToolRun run;
        run.error = fmt::format("Failed to execute child process \u201c{}\u201d ({})", kTool, std::strerror(ENOENT));
        done(std::move(run));
        return;
    }
    const std::string path(found.get());
    std::vector<const char*> argv{path.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const auto launcher = gobject::Ref<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    g_subprocess_launcher_set_stdin_file_path(launcher.get(), "/dev/null");
    g_subprocess_launcher_set_child_setup(launcher.get(), end_with_parent, nullptr, nullptr);
    gobject::Error error;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out());
    if (!process) {
        ToolRun run;
        run.error = error.message_or("failed to start the shortcuts tool");
        done(std::move(run));
        return;
    }
    g_subprocess_communicate_async(process, nullptr, nullptr, on_finished, new Pending{std::move(done)});
}

}  // namespace zeduv_lib::shortcuts
