// The bridge's request path on a real loopback connection: a tools/call of a trivial tool on one
// keep-alive connection (median and 95th percentile), and the first tools/list of a server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>

#include "support.hpp"
#include "toolgate/plugin.hpp"
#include "tools_fixture.hpp"

namespace {

using toolgate_test::Client;
using toolgate_test::TestHost;

// The sample tools without the one whose schemas fail.
std::vector<toolgate::ToolDef> working_tools() {
    toolgate_test::log_file();
    auto tools = toolgate_test::sample_tools();
    std::erase_if(tools, [](const toolgate::ToolDef& t) { return t.name == "broken"; });
    return tools;
}

// Member order matters: the host needs home.path and the server needs the host. On destruction the
// server is stopped first, then the members go in reverse, so the directory outlives both.
struct Running {
    zeduv_test::TempDir home{"toolgate-bench"};
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>(home.path);
    toolgate::McpServer server = *toolgate::McpServer::make(host, toolgate::Builder{.tools = working_tools()});
    unsigned short port = 0;
    std::string token;
    Running() {
        // The start comes first because its result supplies the port, and the token file is read
        // only once it has completed.
        auto started = host->run(server.start());
        port = *started->port;
        token = zeduv_test::read_file(home.path / "toolgate" / "token");
    }
    ~Running() { host->run(server.stop()); }
};

// Takes the lower rank without interpolation: 10 samples at p = 0.95 give index 8.55, cut to 8,
// the ninth smallest. The list must not be empty; it is a copy, so sorting leaves the caller's
// order alone.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

void BM_ToolsCallKeepAlive(benchmark::State& state) {
    Running r;
    Client client(r.port);
    const auto headers = toolgate_test::mcp_headers(r.token);
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_settings","arguments":{}}})";
    // Each request is also timed by hand, since percentiles need the single samples.
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto res = client.post(body, headers);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (res.result_int() != 200) state.SkipWithError("tools/call failed");
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p95_us"] = percentile(micros, 0.95);
}
BENCHMARK(BM_ToolsCallKeepAlive)->Unit(benchmark::kMicrosecond);

// Every iteration starts a fresh server, so its tools/list is always the first one. Only the
// request is reported, in seconds; starting and stopping the server stay outside the measured
// time.
void BM_FirstToolsList(benchmark::State& state) {
    for (auto _ : state) {
        Running r;
        Client client(r.port);
        const auto headers = toolgate_test::mcp_headers(r.token);
        const auto t0 = std::chrono::steady_clock::now();
        auto res = client.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", headers);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(res);
    }
}
BENCHMARK(BM_FirstToolsList)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);

void BM_IdleServerMemory(benchmark::State& state) {
    for (auto _ : state) {
        // Read before the server exists, so the growth includes the test host as well.
        const long before = rss_kib();
        Running r;
        state.counters["rss_growth_kib"] = static_cast<double>(rss_kib() - before);
    }
}
// One iteration only: another would overwrite the counter and could reuse memory the process
// already holds.
BENCHMARK(BM_IdleServerMemory)->Iterations(1);

}  // namespace
