// Shared pieces of the bridge's tests: a host with its own run time that records the events it
// is given, a blocking HTTP/1.1 client on one keep-alive loopback connection, and the log file.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "platform/log/log.hpp"
#include "toolgate/host.hpp"
#include "zeduv_test/files.hpp"
#include "zeduv_test/log_capture.hpp"

namespace toolgate_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The run time of the test program: three threads, never stopped. Hosts, servers and
// connections may end on its threads in any order, so none of them owns it.
class Runtime {
public:
    static Runtime& get() {
        static Runtime* runtime = new Runtime();  // left running until the process ends
        return *runtime;
    }
    asio::io_context& context() { return io_; }

private:
    Runtime() : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < 3; ++i) std::thread([this] { io_.run(); }).detach();
    }
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
};

// Stands in for the GUI main loop: one thread that runs posted tasks in posting order. Once
// closed it refuses new tasks and drops the queued ones unrun, as the shell does at the end.
// `hold` keeps the thread busy, like a long-running piece of main-thread work.
class MainLoop {
public:
    MainLoop() : state_(std::make_shared<State>()) {
        std::thread([state = state_] {
            std::unique_lock lock(state->mutex);
            state->id = std::this_thread::get_id();
            state->started.notify_all();
            for (;;) {
                state->wake.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
                if (state->closed) {
                    auto dropped = std::move(state->tasks);
                    lock.unlock();
                    return;
                }
                auto task = std::move(state->tasks.front());
                state->tasks.pop_front();
                lock.unlock();
                task();
                task = nullptr;
                lock.lock();
            }
        }).detach();
        std::unique_lock lock(state_->mutex);
        state_->started.wait(lock, [&] { return state_->id != std::thread::id(); });
    }
    ~MainLoop() { close(); }

    std::expected<void, std::string> post(std::function<void()> task) {
        std::unique_lock lock(state_->mutex);
        if (state_->closed) return std::unexpected(std::string("the main loop has ended"));
        if (std::this_thread::get_id() == state_->id) {
            lock.unlock();
            task();
            return {};
        }
        state_->tasks.push_back(std::move(task));
        state_->wake.notify_all();
        state_->changed.notify_all();
        return {};
    }
    // Waits until `n` tasks wait in the queue (behind the one running).
    void wait_queued(std::size_t n) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->tasks.size() >= n; });
    }
    void close() {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->wake.notify_all();
    }
    std::thread::id thread_id() const {
        std::lock_guard lock(state_->mutex);
        return state_->id;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake, started, changed;
        std::deque<std::function<void()>> tasks;
        bool closed = false;
        std::thread::id id;
    };
    std::shared_ptr<State> state_;
};

class TestHost : public toolgate::Host {
public:
    explicit TestHost(std::filesystem::path data_dir = {})
        : io_(Runtime::get().context()), data_dir_(std::move(data_dir)) {}

    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
    }
    std::string identifier() const override { return "com.zeduv.test"; }
    std::string package_name() const override { return "Zeduv"; }
    std::string package_version() const override { return "1.6.2"; }
    std::expected<std::filesystem::path, std::string> app_data_dir() const override {
        if (data_dir_.empty()) return std::unexpected(std::string("no home directory"));
        return data_dir_;
    }
    asio::any_io_executor executor() override { return io_.get_executor(); }
    std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override {
        return main_loop_.post(std::move(task));
    }
    MainLoop& main_loop() { return main_loop_; }

    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Runs a task on the host's run time and waits for it.
    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(io_, std::move(task), asio::use_future).get();
    }

private:
    asio::io_context& io_;
    std::filesystem::path data_dir_;
    MainLoop main_loop_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

using Response = http::response<http::string_body>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// One keep-alive connection to 127.0.0.1:port.
class Client {
public:
    explicit Client(unsigned short port) : port_(port), stream_(io_) {
        stream_.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }
    Response send(http::verb verb, std::string target, const Headers& headers, std::string body = {}) {
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        for (const auto& [k, v] : headers) req.insert(k, v);
        req.body() = std::move(body);
        req.prepare_payload();
        http::write(stream_, req);
        Response res;
        http::read(stream_, buffer_, res);
        return res;
    }
    Response post(const std::string& body, const Headers& headers) {
        return send(http::verb::post, "/mcp", headers, body);
    }
    beast::tcp_stream& stream() { return stream_; }

private:
    unsigned short port_;
    asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

inline Headers mcp_headers(const std::string& token) {
    return {{"authorization", "Bearer " + token},
            {"content-type", "application/json"},
            {"accept", "application/json, text/event-stream"}};
}

// The test program's log file (set up on first use).
using zeduv_test::log_file;

inline std::size_t count_in_log(std::string_view text) {
    const std::string log = zeduv_test::read_file(log_file());
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

inline std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace toolgate_test
