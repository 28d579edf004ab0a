/*
 * Writes small JSON files to the temp directory and loads them with loadServerConfig, checking
 * which values replace what a ServerConfig holds. Keys match regardless of case, and a value of
 * the wrong kind or out of range leaves the field at its default. A file that does not parse or
 * does not exist leaves every field as it was. The last test captures standard output to check the
 * line printed when the relay backlog limit is lowered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/ServerConfig.h"

using namespace Brivell;

TEST(ServerConfig, KeysMatchWithoutCaseAndOnlyTextsCount)
{
    const std::string path = (std::filesystem::temp_directory_path() / "serverConfig-test.json").string();
    struct Case {
        const char* json;
        std::string apiKey;
        std::string url;
    };
    const Case cases[] = {
        {R"({"APIKEY": "k1"})", "k1", "http://127.0.0.1/"},
        {R"({"apiKey": 42})", "", "http://127.0.0.1/"},
        {R"({"apikey": "a", "accountserviceurl": "https://accounts.example:8443"})", "a",
            "https://accounts.example:8443/"},
        {R"({"accountServiceUrl": 5})", "", "http://127.0.0.1/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The file is rewritten for each case and the config is made anew, so nothing carries over
        // from the case before.
        std::ofstream(path, std::ios::trunc) << c.json;
        ServerConfig config;
        config.apiKey = "previous";
        loadServerConfig(path, config);
        EXPECT_EQ(config.apiKey, c.apiKey);
        EXPECT_EQ(config.accountServiceUrl, c.url);
    }
    // Not JSON, or missing: everything keeps its value.
    std::ofstream(path, std::ios::trunc) << "{ broken";
    ServerConfig config;
    config.apiKey = "kept";
    loadServerConfig(path, config);
    // The missing file is loaded after the broken one to show that neither resets the key.
    loadServerConfig(path + ".missing", config);
    EXPECT_EQ(config.apiKey, "kept");
    std::filesystem::remove(path);
}

TEST(ServerConfig, LimitsAreWholeNumbersOfAtLeastOneOrTheirDefaults)
{
    const std::string path = (std::filesystem::temp_directory_path() / "serverConfig-limits.json").string();
    const ServerConfig defaults;
    EXPECT_EQ(defaults.maxLoginSeconds, 30u);
    EXPECT_EQ(defaults.maxFileIdleSeconds, 30u);
    struct Case {
        const char* json;
        size_t loginSeconds;
        size_t fileIdleSeconds;
    };
    // Zero, negatives, quoted numbers and null all fall back to 30, and upper-case keys match as
    // in the first test.
    const Case cases[] = {
        {R"({"maxLoginSeconds": 2, "MAXFILEIDLESECONDS": 3})", 2, 3},
        {R"({"maxLoginSeconds": 0, "maxFileIdleSeconds": -5})", 30, 30},
        {R"({"maxLoginSeconds": "2", "maxFileIdleSeconds": null})", 30, 30},
        {R"({})", 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::ofstream(path, std::ios::trunc) << c.json;
        ServerConfig config;
        loadServerConfig(path, config);
        EXPECT_EQ(config.maxLoginSeconds, c.loginSeconds);
        EXPECT_EQ(config.maxFileIdleSeconds, c.fileIdleSeconds);
    }
    std::filesystem::remove(path);
}

TEST(ServerConfig, RelayAndOutputLimitsAreByteCountsUpTo4GiB)
{
    const std::string path = (std::filesystem::temp_directory_path() / "serverConfig-relay.json").string();
    const ServerConfig defaults;
    EXPECT_EQ(defaults.maxRelayBacklogBytes, 1048576u);
    EXPECT_EQ(defaults.maxRelayBytesPerSecond, 1048576u);
    EXPECT_EQ(defaults.maxUnsentBytes, 16777216u);
    EXPECT_EQ(defaults.maxTotalUnsentBytes, 268435456u);
    EXPECT_EQ(defaults.maxClientMillisPerTick, 2u);
    EXPECT_EQ(defaults.maxTotalClientMillisPerTick, 10u);
    // 4294967295, which is 2^32 − 1, is the largest count kept; 4294967296 and 0 both leave their
    // defaults. The backlog of 2000000 stays below maxUnsentBytes, so it is not lowered.
    std::ofstream(path, std::ios::trunc) << R"({"maxRelayBacklogBytes": 2000000, "maxRelayBytesPerSecond": 0,
        "maxUnsentBytes": 4294967295, "maxTotalUnsentBytes": 4294967296, "MAXCLIENTMILLISPERTICK": 5,
        "maxTotalClientMillisPerTick": 12})";
    ServerConfig config;
    loadServerConfig(path, config);
    EXPECT_EQ(config.maxRelayBacklogBytes, 2000000u);
    EXPECT_EQ(config.maxRelayBytesPerSecond, defaults.maxRelayBytesPerSecond);
    EXPECT_EQ(config.maxUnsentBytes, 4294967295u);
    EXPECT_EQ(config.maxTotalUnsentBytes, defaults.maxTotalUnsentBytes);
    EXPECT_EQ(config.maxClientMillisPerTick, 5u);
    EXPECT_EQ(config.maxTotalClientMillisPerTick, 12u);
    std::filesystem::remove(path);
}

TEST(ServerConfig, FileClientLifetime)
{
    const std::string path = (std::filesystem::temp_directory_path() / "serverConfig-lifetime.json").string();
    EXPECT_EQ(ServerConfig().maxFileClientSeconds, 300u);
    // Zero is not a lifetime either: the second case keeps the default 300.
    for (const auto& [json, seconds] :
        {std::pair {R"({"maxFileClientSeconds": 5})", 5}, {R"({"maxFileClientSeconds": 0})", 300}}) {
        std::ofstream(path, std::ios::trunc) << json;
        ServerConfig config;
        loadServerConfig(path, config);
        EXPECT_EQ(config.maxFileClientSeconds, size_t(seconds)) << json;
    }
    std::filesystem::remove(path);
}

TEST(ServerConfig, ABacklogMarkAboveTheConnectionCapIsLoweredAndSaidSo)
{
    const std::string path = (std::filesystem::temp_directory_path() / "serverConfig-rules.json").string();
    struct Case {
        const char* json;
        size_t backlog;
        const char* line; // empty: nothing corrected
    };
    // When the backlog limit exceeds maxUnsentBytes it becomes half of that cap: 1001 over 1000
    // gives 500, and the default 1048576 over 65536 gives 32768. Equal values, 1000 and 1000, are
    // left alone.
    const Case cases[] = {
        {R"({"maxRelayBacklogBytes": 1000, "maxUnsentBytes": 1000})", 1000, ""},
        {R"({"maxRelayBacklogBytes": 1001, "maxUnsentBytes": 1000})", 500,
            "\"maxRelayBacklogBytes\" 1001 is above \"maxUnsentBytes\" 1000; it is lowered to 500\n"},
        {R"({"maxUnsentBytes": 65536})", 32768,
            "\"maxRelayBacklogBytes\" 1048576 is above \"maxUnsentBytes\" 65536; it is lowered to "
            "32768\n"},
        // A value of the wrong kind keeps its default first; the rule is checked on what is used.
        {R"({"maxRelayBacklogBytes": 20000000, "maxUnsentBytes": 0})", 8388608,
            "\"maxRelayBacklogBytes\" 20000000 is above \"maxUnsentBytes\" 16777216; it is lowered to "
            "8388608\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::ofstream(path, std::ios::trunc) << c.json;
        ServerConfig config;
        // Only the printed output is read here. An expected line must appear prefixed with the
        // file's path and a colon, and when nothing is corrected nothing at all may be printed.
        testing::internal::CaptureStdout();
        loadServerConfig(path, config);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(config.maxRelayBacklogBytes, c.backlog);
        if (*c.line)
            EXPECT_NE(output.find(path + ": " + c.line), std::string::npos) << output;
        else
            EXPECT_EQ(output, "");
    }
    std::filesystem::remove(path);
}
