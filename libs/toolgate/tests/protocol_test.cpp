/*
 * Drives the MCP protocol layer without a socket. A Fixture wraps JSON-RPC messages in HTTP
 * requests, gives them to McpService::answer and runs the outcome on a TestHost, so tests see a
 * status and a body. Behind the service stands an McpHandler built from a tool registry, the
 * server's name and version, and the Clients that record or refuse callers. The tests move from
 * tool names through the handshake, listing, calls, admission and framing to the newest revision,
 * whose requests carry version and client in _meta. The last test calls the conversion of tool
 * results directly.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "toolgate/content.hpp"
#include "toolgate/protocol.hpp"
#include "tools_fixture.hpp"

using namespace std::chrono_literals;
using toolgate::McpService;
using toolgate_test::TestHost;
namespace http = boost::beast::http;

namespace {

// Member order matters: members are initialised in the order declared, the handler is built from
// host, registry and clients, and the service from the handler. Moving one above what it depends
// on would read an unconstructed member.
struct Fixture {
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    // Registry::make can refuse its input. Dereferencing it unchecked relies on the sample tools
    // having valid, distinct names.
    std::shared_ptr<const toolgate::Registry> registry =
        std::make_shared<const toolgate::Registry>(*toolgate::Registry::make(toolgate_test::sample_tools()));
    // With false, callers are let through without a decision; the admission test passes true and
    // gets refusals.
    std::shared_ptr<toolgate::Clients> clients = std::make_shared<toolgate::Clients>(120s, false);
    toolgate::McpHandler handler{
        host, registry, std::make_shared<const toolgate::ServerInfo>(toolgate::ServerInfo{"Zeduv", "1.6.2"}), clients};
    McpService service{handler};

    // Extra headers are applied with set after the default content type, so a test can override
    // that default, as the 415 check does. The request stays alive until run has returned the
    // reply.
    McpService::Reply send(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        toolgate::HttpRequest req{http::verb::post, "/mcp", 11};
        req.set(http::field::content_type, "application/json");
        for (auto& [k, v] : headers) req.set(k, v);
        req.body() = std::move(body);
        return host->run(service.answer(req));
    }
    // Wraps a method and its parameters in a request with the fixed id 7 and returns the parsed
    // answer. The HTTP status is dropped, so tests that need it use send.
    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
        nlohmann::json msg = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", std::move(params)}};
        auto reply = send(msg.dump(), std::move(headers));
        // An empty body, as a 202 has, becomes a null value here, because parsing empty text would
        // throw.
        return reply.body.empty() ? nlohmann::json() : nlohmann::json::parse(reply.body);
    }
};

// Parameters of the older handshake, where version, capabilities and client are stated once in
// initialize.
nlohmann::json init_params(const std::string& version) {
    return {{"protocolVersion", version},
            {"capabilities", nlohmann::json::object()},
            {"clientInfo", {{"name", "probe"}, {"version", "1"}}}};
}

// The newest revision states the same three things in the _meta of a request, so no initialize has
// to come first. Passing another version produces a request the server must refuse.
nlohmann::json modern_meta(const std::string& version = "2026-07-28") {
    return {{"io.modelcontextprotocol/protocolVersion", version},
            {"io.modelcontextprotocol/clientInfo", {{"name", "v2"}, {"version", "2.5.0"}}},
            {"io.modelcontextprotocol/clientCapabilities", nlohmann::json::object()}};
}

}  // namespace

TEST(Registry, RefusesInvalidAndDuplicateNames) {
    // Builds tools that have nothing but a name, so the outcome depends on the names alone.
    auto make = [](std::vector<std::string> names) {
        std::vector<toolgate::ToolDef> tools;
        for (auto& n : names) tools.push_back(toolgate::ToolDef{.name = n});
        return toolgate::Registry::make(std::move(tools));
    };
    // 128 is the longest length accepted and 129, below, the shortest one refused. The second name
    // mixes the permitted kinds of character.
    EXPECT_TRUE(make({std::string(128, 'a'), "a.b-c_D9"}));
    EXPECT_EQ(make({""}).error(), "invalid MCP tool name ``: use 1-128 characters from [A-Za-z0-9_.-]");
    EXPECT_EQ(make({std::string(129, 'a')}).error(),
              "invalid MCP tool name `" + std::string(129, 'a') + "`: use 1-128 characters from [A-Za-z0-9_.-]");
    // This list is wrong twice over, with an invalid name and a repeated x. The invalid name is
    // the one reported.
    EXPECT_EQ(make({"x", "has space", "x"}).error(),
              "invalid MCP tool name `has space`: use 1-128 characters from [A-Za-z0-9_.-]");
    EXPECT_EQ(make({"x", "y", "x"}).error(), "duplicate MCP tool name `x`");
}

TEST(Initialize, NegotiatesTheVersionAndDescribesTheServer) {
    Fixture f;
    // A known older version is echoed back. Asking for 2026-07-28 gets 2025-11-25, because that
    // newest revision is reached through _meta and not through initialize. An unknown version gets
    // the same fallback instead of an error, leaving the client to decide whether to go on.
    const struct {
        const char* asked;
        const char* answered;
    } cases[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"},
    };
    for (const auto& c : cases) {
        const auto answer = f.call("initialize", init_params(c.asked));
        EXPECT_EQ(answer["result"]["protocolVersion"], c.answered) << c.asked;
    }
    const auto result = f.call("initialize", init_params("2025-06-18"))["result"];
    EXPECT_EQ(result["capabilities"], nlohmann::json::parse(R"({"tools":{}})"));
    EXPECT_EQ(result["serverInfo"], nlohmann::json::parse(R"({"name":"Zeduv","version":"1.6.2"})"));
    EXPECT_FALSE(result.contains("instructions"));
    // The client is keyed by the name from its clientInfo, with "name:" in front.
    EXPECT_EQ(f.clients->connected().at(0).key, "name:probe");
    // Leaving out protocolVersion is an error, -32602 for invalid parameters, unlike an unknown
    // version.
    EXPECT_EQ(f.call("initialize", {{"capabilities", nlohmann::json::object()}})["error"]["code"], -32602);
}

TEST(ListTools, RecordsInOrderWithAnnotationsOnlyWhenSet) {
    Fixture f;
    toolgate_test::log_file();
    // The counter is shared by the whole test program, and other tests may already have built the
    // broken tool. The check for exactly one build below needs it to start at zero.
    toolgate_test::g_broken_builds = 0;
    // The cursor is ignored: the answer is the full list without a nextCursor, and the later
    // request without params gets the same bytes.
    const auto reply = f.send(R"({"jsonrpc":"2.0","id":"a","method":"tools/list","params":{"cursor":"next"}})");
    ASSERT_EQ(reply.status, 200u);
    // Members of each record in the protocol's order.
    EXPECT_NE(
        reply.body.find(
            R"({"name":"get_settings","title":"Get settings","description":"Reads the settings.","inputSchema":)"),
        std::string::npos)
        << reply.body;
    // From here the parsed form will do. nlohmann::json sorts object members by key, which is why
    // their order was checked on the raw body.
    const auto answer = nlohmann::json::parse(reply.body);
    EXPECT_EQ(answer["id"], "a");
    const auto& tools = answer["result"]["tools"];
    EXPECT_FALSE(answer["result"].contains("nextCursor"));
    std::vector<std::string> names;
    for (const auto& t : tools) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"get_settings", "list_things", "echo", "fails"}))
        << "the broken tool is left out";
    // The three tools cover the possible forms: title and hint, a hint explicitly set to false,
    // and none at all. A false hint is kept, since it says something that a missing one does not.
    EXPECT_EQ(tools[0]["annotations"], nlohmann::json::parse(R"({"title":"Get settings","readOnlyHint":true})"));
    EXPECT_EQ(tools[1]["annotations"], nlohmann::json::parse(R"({"readOnlyHint":false})"));
    EXPECT_FALSE(tools[2].contains("annotations"));
    EXPECT_FALSE(tools[2].contains("outputSchema"));
    EXPECT_EQ(tools[0]["outputSchema"]["type"], "object");

    // The log may hold lines from earlier listings, so the check looks at the difference and not
    // the total.
    const auto before = toolgate_test::count_in_log("not listing MCP tool `broken`");
    // The second listing logs the broken tool again without running its builder again, so the
    // number of log lines and the number of builds part ways here.
    const auto again = f.send(R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})");
    EXPECT_EQ(toolgate_test::count_in_log("not listing MCP tool `broken`"), before + 1) << "logged on every listing";
    EXPECT_EQ(toolgate_test::g_broken_builds.load(), 1) << "a failed build is kept";

    // The listing is made once and its text reused, byte for byte, by every answer.
    const toolgate::ToolListing& listing = f.registry->listing();
    // Comparing addresses shows that the same stored object is returned, not an equal copy.
    EXPECT_EQ(&listing, &f.registry->listing());
    EXPECT_EQ(again.body, reply.body);
    // The reply is the envelope with the stored text placed in it verbatim. The next two checks
    // tie that text to the parsed result and to what the handler returns when called directly, so
    // the two forms cannot drift apart.
    EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":"a","result":)" + listing.text + "}");
    EXPECT_EQ(listing.text, listing.result.dump());
    EXPECT_EQ(f.host->run(f.handler.list_tools(nlohmann::json::object(), {})).value(), listing.result);
}

TEST(CallTool, ResultFormsAndErrors) {
    Fixture f;
    // An object returned by a tool appears twice: as structuredContent, and as compact JSON in a
    // text block for clients that read content alone.
    const auto structured = f.call("tools/call", {{"name", "get_settings"}})["result"];
    EXPECT_EQ(structured["structuredContent"], nlohmann::json::parse(R"({"a":2,"b":1})"));
    EXPECT_EQ(structured["content"], nlohmann::json::parse(R"([{"type":"text","text":"{\"a\":2,\"b\":1}"}])"));
    EXPECT_EQ(structured["isError"], false);

    // structuredContent has to be an object, so the bare array [1,2] is placed under a "result"
    // member.
    const auto wrapped = f.call("tools/call", {{"name", "list_things"}})["result"];
    EXPECT_EQ(wrapped["structuredContent"], nlohmann::json::parse(R"({"result":[1,2]})"));

    // The echo tool lists no outputSchema, so its object is sent as text and structuredContent is
    // left out.
    const auto echoed = f.call("tools/call", {{"name", "echo"}, {"arguments", {{"x", "y"}}}})["result"];
    EXPECT_FALSE(echoed.contains("structuredContent"));
    EXPECT_EQ(echoed["content"][0]["text"], R"({"x":"y"})");
    EXPECT_EQ(f.call("tools/call", {{"name", "echo"}})["result"]["content"][0]["text"], "{}")
        << "no arguments: an empty map";

    // A tool that runs and fails still gives a JSON-RPC result, marked with isError, so its
    // message reaches the caller as content. The error member is kept for calls that could not
    // run, as the next two cases show.
    const auto failed = f.call("tools/call", {{"name", "fails"}})["result"];
    EXPECT_EQ(failed, nlohmann::json::parse(
                          R"({"content":[{"type":"text","text":"Entity with id 3 not found"}],"isError":true})"));

    // Names are matched by exact case. An unknown name is the caller's mistake, -32602, while a
    // registered tool that cannot be built is an internal error, -32603.
    const auto unknown = f.call("tools/call", {{"name", "Get_settings"}});
    EXPECT_EQ(unknown["error"], nlohmann::json::parse(R"({"code":-32602,"message":"unknown tool `Get_settings`"})"));
    const auto broken = f.call("tools/call", {{"name", "broken"}});
    EXPECT_EQ(broken["error"]["code"], -32603);
    EXPECT_TRUE(broken["error"]["message"].get<std::string>().starts_with(
        "tool `broken` is unavailable: reflection reports 1"));
}

TEST(Admission, RefusedClientsGetTheErrorButPingIsAnswered) {
    Fixture f;
    // With true, a caller has to be admitted, and nothing in this test admits one, so the 50ms
    // limit keeps the refusals quick.
    f.clients = std::make_shared<toolgate::Clients>(50ms, true);
    Fixture g;
    // A new handler is needed because the fixtures' own were constructed from Clients that let
    // callers through. Putting the new service into g lets call() be used unchanged.
    toolgate::McpService strict{toolgate::McpHandler(
        g.host, g.registry, std::make_shared<const toolgate::ServerInfo>(toolgate::ServerInfo{"Zeduv", "1"}),
        f.clients)};
    g.service = strict;
    for (const char* method : {"initialize", "tools/list", "tools/call"}) {
        // The parameters are valid for the method in question, so a refusal comes from admission
        // and not from a check of the parameters.
        const nlohmann::json params = std::string(method) == "initialize"   ? init_params("2025-06-18")
                                      : std::string(method) == "tools/call" ? nlohmann::json{{"name", "echo"}}
                                                                            : nlohmann::json::object();
        const auto answer = g.call(method, params);
        EXPECT_EQ(answer["error"]["code"], -32001) << method;
        EXPECT_FALSE(answer["error"].contains("data"));
    }
    // Ping is outside admission, so a client that has been refused can still test the connection.
    EXPECT_EQ(g.call("ping")["result"], nlohmann::json::object());
}

TEST(Framing, MessagesThatAreNotSingleRequests) {
    Fixture f;
    // A notification or a response needs no answer: 202 with an empty body, and the code 0 goes
    // unused. Text that is not valid JSON, whether cut short or not UTF-8, gives -32700. Valid
    // JSON that is not one proper request gives -32600, which covers batches, fractional or null
    // ids, a method that is not a string and params given as an array. A proper request for an
    // unsupported method is answered with 200 and -32601.
    const struct {
        std::string body;
        unsigned status;
        int code;
    } cases[] = {
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, 0},
        {R"({"jsonrpc":"2.0","id":3,"result":{}})", 202, 0},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", 400, -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping")", 400, -32700},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", 400, -32600},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", 400, -32600},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 400, -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":7})", 400, -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1]})", 400, -32600},
        {"\"text\"", 400, -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xFF\"}", 400, -32700},
        {R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"name":"x"}})", 200, -32601},
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"x"}})", 200, -32601},
    };
    for (const auto& c : cases) {
        const auto reply = f.send(c.body);
        EXPECT_EQ(reply.status, c.status) << c.body;
        if (c.status == 202) {
            EXPECT_TRUE(reply.body.empty()) << c.body;
        } else {
            EXPECT_EQ(nlohmann::json::parse(reply.body)["error"]["code"], c.code) << c.body;
        }
    }
    // Prompts and resources are not among the advertised capabilities, yet listing them gives an
    // empty list, while fetching one, in the table above, is an unknown method.
    EXPECT_EQ(f.call("prompts/list")["result"], nlohmann::json::parse(R"({"prompts":[]})"));
    EXPECT_EQ(f.call("resources/list")["result"], nlohmann::json::parse(R"({"resources":[]})"));
    // The body is a good ping in these four requests, so the header alone decides. An Accept that
    // names just the event stream is refused with 406, and an unknown protocol version with 400,
    // while a known older one passes.
    EXPECT_EQ(f.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"content-type", "text/plain"}}).status, 415u);
    EXPECT_EQ(f.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"accept", "text/event-stream"}}).status, 406u);
    EXPECT_EQ(f.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"mcp-protocol-version", "2020-01-01"}}).status,
              400u);
    EXPECT_EQ(f.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {{"mcp-protocol-version", "2025-06-18"}}).status,
              200u);
}

TEST(NewestRevision, DiscoveryMarkersAndEnvelopeChecks) {
    Fixture f;
    // Discovery works without an initialize call before it and without the mirrored headers.
    const auto discover = f.call("server/discover", {{"_meta", modern_meta()}})["result"];
    EXPECT_EQ(discover["supportedVersions"].back(), "2026-07-28");
    EXPECT_EQ(discover["capabilities"], nlohmann::json::parse(R"({"tools":{}})"));
    EXPECT_EQ(discover["resultType"], "complete");
    EXPECT_EQ(discover["_meta"]["io.modelcontextprotocol/serverInfo"],
              nlohmann::json::parse(R"({"name":"Zeduv","version":"1.6.2"})"));

    // Here the headers repeat what the body says, and the two have to agree.
    const auto list = f.call("tools/list", {{"_meta", modern_meta()}},
                             {{"mcp-protocol-version", "2026-07-28"}, {"mcp-method", "tools/list"}})["result"];
    EXPECT_EQ(list["resultType"], "complete");
    EXPECT_EQ(list["ttlMs"], 0);
    EXPECT_EQ(list["cacheScope"], "private");
    EXPECT_EQ(list["tools"].size(), 4u);
    EXPECT_EQ(f.clients->connected().at(0).key, "name:v2") << "the client is read from the request's _meta";
    EXPECT_EQ(f.clients->connected().at(0).version, "2.5.0");

    // Just mcp-name is sent this time: leaving out the version and method headers is accepted, and
    // what counts is that a header which is present matches.
    const auto call = f.call("tools/call", {{"_meta", modern_meta()}, {"name", "get_settings"}},
                             {{"mcp-name", "get_settings"}})["result"];
    EXPECT_EQ(call["resultType"], "complete");
    EXPECT_EQ(call["structuredContent"]["a"], 2);

    // Goes through send because the HTTP status matters as well. The error repeats the refused
    // version in its data, so the client can see which request was turned down.
    auto unsupported = f.send(nlohmann::json{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}, {"params", {{"_meta", modern_meta("2027-01-01")}}}}
                                  .dump());
    EXPECT_EQ(unsupported.status, 400u);
    const auto error = nlohmann::json::parse(unsupported.body)["error"];
    EXPECT_EQ(error["code"], -32022);
    EXPECT_EQ(error["data"]["requested"], "2027-01-01");

    // The body says 2026-07-28 and tools/list, and a row contradicts one of the two. Version
    // 2025-06-18 is accepted by itself in the framing test, so the refusal comes from the
    // disagreement and not from the value.
    const struct {
        std::string header, value;
    } mismatches[] = {{"mcp-protocol-version", "2025-06-18"}, {"mcp-method", "tools/call"}};
    for (const auto& m : mismatches) {
        auto reply = f.send(
            nlohmann::json{
                {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}, {"params", {{"_meta", modern_meta()}}}}
                .dump(),
            {{m.header, m.value}});
        EXPECT_EQ(reply.status, 400u) << m.header;
        EXPECT_EQ(nlohmann::json::parse(reply.body)["error"]["code"], -32020) << m.header;
    }
}

TEST(CallResult, ContentPartsBecomeBlocks) {
    using toolgate::to_call_result;
    // Six parts under the marker key: a complete text, a complete image, an image without
    // mimeType, a type in the wrong case, a text part without text, and a bare number.
    const auto content = nlohmann::json{{"__mcp_tool_content",
                                         {{{"type", "text"}, {"text", "Rendered 3 frames."}},
                                          {{"type", "image"}, {"data", "AAA="}, {"mimeType", "image/png"}},
                                          {{"type", "image"}, {"data", "AAA="}},
                                          {{"type", "Text"}, {"text", "x"}},
                                          {{"type", "text"}},
                                          5}}};
    const auto blocks = to_call_result(content, std::nullopt)["content"];
    // Complete parts pass through as blocks. The image without mimeType, the part typed "Text" and
    // the number 5 become text blocks holding their own JSON, so nothing is lost. A text part
    // without text gives an empty string. Members appear in key order because the blocks are
    // dumped from sorted objects.
    EXPECT_EQ(blocks.dump(), R"([{"text":"Rendered 3 frames.","type":"text"},)"
                             R"({"data":"AAA=","mimeType":"image/png","type":"image"},)"
                             R"({"text":"{\"data\":\"AAA=\",\"type\":\"image\"}","type":"text"},)"
                             R"({"text":"{\"text\":\"x\",\"type\":\"Text\"}","type":"text"},)"
                             R"({"text":"","type":"text"},{"text":"5","type":"text"}])");
    EXPECT_EQ(to_call_result(nlohmann::json(nullptr), std::nullopt)["content"][0]["text"], "null");
    // A plain string is written as JSON, with its quotes and escapes, and not as bare text.
    EXPECT_EQ(to_call_result(nlohmann::json("a\"b"), std::nullopt)["content"][0]["text"], R"("a\"b")");
    // The marker counts when it is the sole member. With x beside it the whole object is treated
    // as ordinary data and gives one text block, whereas the empty marker array alone gives none.
    const auto extra = nlohmann::json{{"__mcp_tool_content", nlohmann::json::array()}, {"x", 1}};
    EXPECT_EQ(to_call_result(extra, std::nullopt)["content"].size(), 1u);
    EXPECT_EQ(
        to_call_result(nlohmann::json{{"__mcp_tool_content", nlohmann::json::array()}}, std::nullopt)["content"].size(),
        0u);
    EXPECT_FALSE(to_call_result(nlohmann::json{{"__mcp_tool_content", nlohmann::json::array()}}, std::nullopt)
                     .contains("structuredContent"));

    // Schemas are judged in the same spirit as values: the marker as the single property matches,
    // while the marker next to b, or a schema with no properties, does not.
    EXPECT_TRUE(toolgate::is_content_schema(
        nlohmann::json{{"properties", {{"__mcp_tool_content", nlohmann::json::object()}}}}));
    EXPECT_FALSE(toolgate::is_content_schema(nlohmann::json{{"properties", {{"__mcp_tool_content", 1}, {"b", 1}}}}));
    EXPECT_FALSE(toolgate::is_content_schema(nlohmann::json{{"type", "object"}}));

    // An error that carries JSON is displayed as the compact text of the whole value, keys
    // included, not just the inner string.
    const toolgate::ToolError object_error{toolgate::ToolError::Json{{{"RequestedActive", "BreathingPrompt"}}}};
    EXPECT_EQ(object_error.display(), R"({"RequestedActive":"BreathingPrompt"})");
}
