// The client against a real HTTPS server on the loopback interface, with packages signed by a
// throwaway key made here.
#include "platform/update_client/client.hpp"
#include "minisign_sign.hpp"
#include "update_test_server.hpp"
#include "zeduv_test/files.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace uc = platform::update_client;
using nlohmann::json;

namespace {

// The span borrows the characters instead of copying them, so the string must outlive it. A
// temporary or a literal passed within a single call is fine, because it lives until the end of
// that full expression.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A signature over `data` as the release signer makes it, naming `version` and `kind`.
std::string signed_as(const minisign_sign::SecretKey& key, std::string_view data, std::string_view version,
                      bool prehashed = true, std::string_view kind = "appimage") {
    // `prehashed` picks between minisign's two algorithms, while version and kind travel in the
    // trusted comment. The file name stays Zeduv.AppImage even when `kind` is "deb" or "rpm", so
    // such a signature is accepted for its kind only if the kind field outranks the file name.
    return minisign_sign::sign(key, bytes(data), prehashed,
                               minisign_sign::release_comment(version, kind, "Zeduv.AppImage"));
}

// Everything costly is static and made once for the suite: the keys, the package and the server
// process. Tests only read this state and build their own Config, Client or Update from the
// helpers, so they do not depend on the order in which they run.
class UpdateClient : public ::testing::Test {
protected:
    static inline std::unique_ptr<zeduv_test::TempDir> dir;
    static inline std::unique_ptr<update_test::Server> server;
    static inline minisign_sign::SecretKey key, other_key;
    static inline std::string package;

    // The order matters here: the package must exist before it can be signed, the signature before
    // the manifests that quote it, and the routes before the server, which takes them once at
    // construction.
    static void SetUpTestSuite() {
        dir = std::make_unique<zeduv_test::TempDir>("update-client");
        key = minisign_sign::generate();
        other_key = minisign_sign::generate();
        package.assign(300000, '\0');
        // Since 251 is prime, the values run through all of 0 to 250 before they repeat: 0, 138,
        // 25 and so on. Unlike a constant fill, this makes most lost, doubled or reordered chunks
        // visible when the downloaded bytes are compared.
        for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7919 % 251);
        zeduv_test::write_file(dir->path / "package", package);
        // This signature names 1.7.0 and also goes into the manifests offering 1.6.2 and 1.5.0.
        // That does no harm, because the tests only call check() on those two and never download
        // from them.
        const std::string good = signed_as(key, package, "1.7.0");
        // The manifest is dumped to a string because a route's body is sent as text. The port is
        // not known until the server runs, so the address is written with {origin}, which the
        // first test expects to see replaced by the real origin.
        auto manifest = [](std::string version, std::string url, std::string signature) {
            return json{{"body", json{{"version", version},
                                      {"notes", "notes"},
                                      {"packages",
                                       {{"appimage", {{"url", url}, {"signature", signature}}},
                                        {"deb", {{"url", url}, {"signature", signature}}}}}}
                                     .dump()}};
        };
        std::string tampered = good;
        tampered[tampered.find('\n') + 20] ^= 1;
        const std::string file = (dir->path / "package").string();
        // The first manifest carries its signature as base64 of the whole signature text, and the
        // next two carry the plain text. Routes with a location redirect, those with a file send
        // the package from disk, and the chunked and stall flags change how it is sent.
        json routes = {
            {"/app/updates/latest.json", manifest("1.7.0", "{origin}/pkg/length", minisign_sign::b64(good))},
            {"/m/same", manifest("1.6.2", "{origin}/pkg/length", good)},
            {"/m/older", manifest("1.5.0", "{origin}/pkg/length", good)},
            {"/m/redirected", {{"location", "/app/updates/latest.json"}}},
            {"/m/to-http", {{"location", "http://127.0.0.1:9/latest.json"}}},
            {"/m/garbage", {{"body", "{\"version\":"}}},
            {"/m/no-package", {{"body", R"({"version":"2.0.0","packages":{"rpm":{"url":"x","signature":"y"}}})"}}},
            {"/status/500", {{"status", 500}}},
            {"/pkg/length", {{"file", file}}},
            {"/pkg/chunked", {{"file", file}, {"chunked", true}}},
            {"/pkg/stall", {{"file", file}, {"stall", true}}},
        };
        // The constructor returns only after the child has reported its port, so origin() can be
        // used at once and tests need no waiting or retry.
        server = std::make_unique<update_test::Server>(dir->path, routes);
    }
    // The server goes first: its destructor waits for the child to end, so no process is still
    // using the folder when the folder's owner is released.
    static void TearDownTestSuite() {
        server.reset();
        dir.reset();
    }

    // This is the baseline that works: the running version 1.6.2 is older than the 1.7.0 on the
    // default path, and the server's own authority is the one trusted. Tests for failures change
    // one field of it, so an error can be traced to that field. It reads `server`, so it must not
    // be called before the suite is set up.
    static uc::Config config(std::string path = "/app/updates/latest.json") {
        return uc::Config{.endpoints = {server->origin() + path},
                          .pubkey = minisign_sign::b64(minisign_sign::public_key_file(key)),
                          .current_version = "1.6.2",
                          .kind = uc::PackageKind::AppImage,
                          .appimage = dir->path / "Zeduv.AppImage",
                          .ca_file = server->ca(),
                          .connect_timeout = std::chrono::seconds(5),
                          .low_speed_time = std::chrono::seconds(2)};
    }
    // The default argument is evaluated anew on each call. The check is an EXPECT because
    // GoogleTest's ASSERT macros need a function returning void, so pass only configurations that
    // are meant to build; tests of refused ones call Client::build themselves.
    static uc::Client client(uc::Config c = config()) {
        auto built = uc::Client::build(std::move(c));
        EXPECT_TRUE(built) << built.error();
        return *built;
    }
    // Building the offer by hand skips check(), so download() can be given addresses and
    // signatures that no manifest lists. The offered version is fixed at 1.7.0, which the
    // signature's trusted comment therefore has to name.
    static uc::Update update(std::string url, std::string signature) {
        return {.version = "1.7.0",
                .current_version = "1.6.2",
                .kind = uc::PackageKind::AppImage,
                .url = std::move(url),
                .signature = std::move(signature)};
    }
};

TEST_F(UpdateClient, FindsANewerVersionAndDownloadsItsVerifiedPackage) {
    auto c = client();
    // The result has two layers: the outer one tells failure from success, the inner one is empty
    // when there is nothing newer. Both must be asserted before `**found` is read.
    auto found = c.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    const uc::Update& u = **found;
    EXPECT_EQ(u.version, "1.7.0");
    EXPECT_EQ(u.current_version, "1.6.2");
    EXPECT_EQ(u.url, server->origin() + "/pkg/length");

    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    int finished = 0;
    // The progress callback receives the length of each piece, not a running sum, which is why the
    // test adds the lengths up and compares the result with the 300000 bytes sent.
    auto package_bytes = c.download(
        u,
        [&](std::size_t length, std::optional<std::uint64_t> t) {
            // Progress must not be reported after completion, so the finish counter still has to
            // be zero whenever a piece arrives.
            EXPECT_EQ(finished, 0);
            received += length;
            total = t;
        },
        [&] { ++finished; });
    ASSERT_TRUE(package_bytes) << package_bytes.error();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(received, package.size());
    // An empty optional never equals a number, so this also proves that the total was known, at
    // least in the last progress call.
    EXPECT_EQ(total, package.size());
    EXPECT_EQ(std::string(package_bytes->bytes().begin(), package_bytes->bytes().end()), package);

    // A redirect within HTTPS is followed.
    auto redirected = client(config("/m/redirected")).check();
    // A value here shows that the manifest behind the redirect was fetched and read, since the
    // redirecting route itself has no body to offer.
    ASSERT_TRUE(redirected && redirected->has_value());
}

// Chunked transfer coding sends no length in advance, so the total must be empty in every progress
// call, not just the first. An empty finish callback is passed as well, so download() has to cope
// without one.
TEST_F(UpdateClient, AChunkedPackageHasNoTotalLength) {
    int calls = 0;
    auto got = client().download(update(server->origin() + "/pkg/chunked", signed_as(key, package, "1.7.0")),
                                 [&](std::size_t, std::optional<std::uint64_t> total) {
                                     ++calls;
                                     EXPECT_FALSE(total);
                                 },
                                 {});
    ASSERT_TRUE(got) << got.error();
    // More than one call is needed to show that progress comes while the data arrives, rather than
    // once for the whole package.
    EXPECT_GT(calls, 1);
}

// Against the running 1.6.2, one route offers 1.6.2 and the other 1.5.0. Both must give a
// successful but empty result, so that a caller can tell being up to date from a failed check.
TEST_F(UpdateClient, AnOfferNotNewerThanTheRunningVersionIsNoUpdate) {
    for (const char* path : {"/m/same", "/m/older"}) {
        auto found = client(config(path)).check();
        ASSERT_TRUE(found) << path << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << path;
    }
    // The same manifest becomes an update once the running version is 1.6.1. This shows that the
    // empty results above came from comparing versions and not from something wrong with the
    // manifest.
    auto c = config("/m/same");
    c.current_version = "1.6.1";
    auto found = client(c).check();
    ASSERT_TRUE(found && found->has_value());
}

TEST_F(UpdateClient, CheckFailuresAreErrors) {
    // Each of these configurations is accepted by Client::build, and the failure appears only in
    // check(). Messages are matched by a part, which leaves room for surrounding text such as that
    // of the transfer library.
    const struct {
        const char* name;
        uc::Config config;
        std::string error_part;
    } cases[] = {
        {"server error", config("/status/500"), "server answered HTTP 500"},
        {"redirect to plain HTTP", config("/m/to-http"), "http"},
        {"not JSON", config("/m/garbage"), "the update manifest is not a JSON object"},
        {"no package of this kind", config("/m/no-package"), "offers no appimage package"},
        {"certificate from another authority",
         [] {
             // The server and its certificate stay the same and only the trusted authority
             // changes, so the error has to come from checking the certificate.
             auto c = config();
             c.ca_file = server->other_ca();
             return c;
         }(),
         "certificate"},
    };
    for (const auto& c : cases) {
        auto found = client(c.config).check();
        ASSERT_FALSE(found) << c.name;
        EXPECT_NE(found.error().find(c.error_part), std::string::npos) << c.name << ": " << found.error();
    }
}

TEST_F(UpdateClient, DownloadFailuresAreErrorsAfterOrWithoutFinishing) {
    const std::string good = signed_as(key, package, "1.7.0");
    const struct {
        const char* name;
        uc::Update update;
        std::string error_part;
        // Whether the finish callback has run by the time the error is returned. A wrong signature
        // is reported after the transfer has completed, so it expects true; a refused address, an
        // HTTP error or a stall ends the download earlier and expects false.
        bool finished;
    } cases[] = {
        {"another key's signature", update(server->origin() + "/pkg/length", signed_as(other_key, package, "1.7.0")),
         "signature made with another key", true},
        {"plain HTTP address", update("http://localhost/pkg/length", good), "refusing a non-HTTPS address", false},
        {"server error", update(server->origin() + "/status/500", good), "server answered HTTP 500", false},
        {"stalled transfer", update(server->origin() + "/pkg/stall", good), "too slow", false},
    };
    for (const auto& c : cases) {
        // Reset for every case, or the true left by the first one would hide a missing call or
        // fail the cases that expect false. The stalled case takes about as long as the
        // low_speed_time of two seconds in config().
        bool finished = false;
        auto got = client().download(
            c.update, [](std::size_t, std::optional<std::uint64_t>) {}, [&] { finished = true; });
        ASSERT_FALSE(got) << c.name;
        EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.name << ": " << got.error();
        EXPECT_EQ(finished, c.finished) << c.name;
    }
}

// A genuine package of an older release, offered by a manifest as a newer version, is refused
// whichever algorithm signed it; so is one whose signature names no version at all.
TEST_F(UpdateClient, APackageSignedAsAnotherVersionIsRefused) {
    const std::string url = server->origin() + "/pkg/length";
    // All cases sign the same package bytes with the right key, so the cryptographic check passes
    // and only the version in the trusted comment decides. Versions must match exactly: 1.7.0+1 is
    // refused for 1.7.0, although semantic versioning ranks the two equally.
    const struct {
        const char* name;
        std::string signature;
        std::string error;  // empty: accepted
    } cases[] = {
        {"the offered version, prehashed", signed_as(key, package, "1.7.0"), ""},
        {"the offered version, legacy", signed_as(key, package, "1.7.0", false), ""},
        {"an older release replayed, prehashed", signed_as(key, package, "1.6.0"),
         "the package is signed as version 1.6.0, not the offered 1.7.0"},
        {"an older release replayed, legacy", signed_as(key, package, "1.6.0", false),
         "the package is signed as version 1.6.0, not the offered 1.7.0"},
        {"the same version with build data", signed_as(key, package, "1.7.0+1"),
         "the package is signed as version 1.7.0+1, not the offered 1.7.0"},
        {"no version in the trusted comment",
         minisign_sign::sign(key, bytes(package), true, "timestamp:0\tfile:Zeduv.AppImage"),
         "the package's signature names no version"},
    };
    for (const auto& c : cases) {
        auto got = client().download(update(url, c.signature), [](std::size_t, std::optional<std::uint64_t>) {}, {});
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << c.name;
            // The whole message is compared, so a refusal for some other reason, such as a failed
            // signature, cannot pass for the expected one.
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
}

// A genuine package of another kind, offered as this installation's (a deb offered as the
// AppImage would be written over it and never start again), is refused. Signatures made before
// the kind was named carry it in the signed file's name.
TEST_F(UpdateClient, APackageSignedAsAnotherKindIsRefused) {
    const std::string url = server->origin() + "/pkg/length";
    // Signs a trusted comment exactly as written. The cases below need this for comments that
    // release_comment would not make, such as one with the kind "snap", which it refuses by
    // throwing, or one without a kind field.
    auto with_comment = [&](std::string comment) { return minisign_sign::sign(key, bytes(package), true, comment); };
    // `installed` is the kind the update is offered as, and the signature says what the package
    // really is. The kind field is decisive when present, even if the file name disagrees; without
    // it the file's extension counts, in either case, so .DEB is a deb. If neither names a kind,
    // the package is refused rather than assumed to fit.
    const struct {
        const char* name;
        uc::PackageKind installed;
        std::string signature;
        std::string error;  // empty: accepted
    } cases[] = {
        {"an AppImage as the AppImage", uc::PackageKind::AppImage, signed_as(key, package, "1.7.0"), ""},
        {"a deb as the deb", uc::PackageKind::Deb, signed_as(key, package, "1.7.0", true, "deb"), ""},
        {"an rpm as the rpm, legacy", uc::PackageKind::Rpm, signed_as(key, package, "1.7.0", false, "rpm"), ""},
        {"a deb as the AppImage", uc::PackageKind::AppImage, signed_as(key, package, "1.7.0", true, "deb"),
         "the package is signed as a deb package, not as the offered AppImage"},
        {"a deb as the AppImage, legacy", uc::PackageKind::AppImage, signed_as(key, package, "1.7.0", false, "deb"),
         "the package is signed as a deb package, not as the offered AppImage"},
        {"an AppImage as the rpm", uc::PackageKind::Rpm, signed_as(key, package, "1.7.0"),
         "the package is signed as an AppImage, not as the offered rpm package"},
        {"the kind field wins over the file name", uc::PackageKind::AppImage,
         with_comment("timestamp:0\tfile:Zeduv.AppImage\tversion:1.7.0\tkind:rpm"),
         "the package is signed as an rpm package, not as the offered AppImage"},
        {"an unknown kind", uc::PackageKind::Deb, with_comment("timestamp:0\tfile:z.deb\tversion:1.7.0\tkind:snap"),
         "the package is signed as a package of kind \"snap\", not as the offered deb package"},
        {"an older signature: the file's extension", uc::PackageKind::Deb,
         with_comment("timestamp:0\tfile:zeduv_1.7.0_amd64.DEB\tversion:1.7.0"), ""},
        {"an older signature of a deb offered as the AppImage", uc::PackageKind::AppImage,
         with_comment("timestamp:0\tfile:zeduv_1.7.0_amd64.deb\tversion:1.7.0"),
         "the package is signed as a deb package, not as the offered AppImage"},
        {"no kind and a file name without one", uc::PackageKind::AppImage,
         with_comment("timestamp:0\tfile:package\tversion:1.7.0"), "the package's signature names no package kind"},
    };
    for (const auto& c : cases) {
        auto u = update(url, c.signature);
        // update() fills in AppImage, so the kind has to be overwritten before the download for
        // the deb and rpm cases to mean anything.
        u.kind = c.installed;
        auto got = client().download(u, [](std::size_t, std::optional<std::uint64_t>) {}, {});
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
}

// These mistakes are caught in Client::build, before a request is made. Each case spoils one field
// of the working configuration, and the full message is compared to show that this very field was
// the cause.
TEST_F(UpdateClient, RefusesAConfigurationItCannotTrust) {
    const struct {
        const char* name;
        uc::Config config;
        std::string error;
    } cases[] = {
        {"plain HTTP endpoint",
         [] {
             auto c = config();
             c.endpoints = {"http://localhost/latest.json"};
             return c;
         }(),
         "the update endpoint is not HTTPS: http://localhost/latest.json"},
        {"no endpoint",
         [] {
             auto c = config();
             c.endpoints.clear();
             return c;
         }(),
         "no update endpoint configured"},
        {"bad key",
         [] {
             auto c = config();
             c.pubkey = "abc";
             return c;
         }(),
         "invalid public key"},
        {"bad version",
         [] {
             auto c = config();
             // Only two parts are given where a semantic version needs three, so it is rejected
             // instead of being read as 1.6.0.
             c.current_version = "1.6";
             return c;
         }(),
         "invalid version \"1.6\""},
    };
    for (const auto& c : cases) {
        auto built = uc::Client::build(c.config);
        ASSERT_FALSE(built) << c.name;
        EXPECT_EQ(built.error(), c.error) << c.name;
    }
}

}  // namespace
