#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "collector/dsn.h"
#include "collector/event.h"

namespace quenvar::collector {
namespace {

using nlohmann::json;

TEST(CollectorDsn, TheFormsACollectorGivesAndNoOther) {
  struct Case {
    const char* dsn;
    const char* project;  // nullptr: refused
    const char* url;
    const char* auth;
  };
  const Case cases[] = {
      {"https://abc123@o1.ingest.example.com/42", "https://o1.ingest.example.com/42",
       "https://o1.ingest.example.com/api/42/envelope/", "sentry_key=abc123"},
      {"http://key:secret@127.0.0.1:8969/sub/path/7/", "http://127.0.0.1:8969/sub/path/7",
       "http://127.0.0.1:8969/sub/path/api/7/envelope/", "sentry_key=key, sentry_secret=secret"},
      {"HTTPS://k@[::1]:443/9", "https://[::1]/9", "https://[::1]/api/9/envelope/", "sentry_key=k"},
      {"ftp://k@host/1", nullptr, nullptr, nullptr},
      {"https://host/1", nullptr, nullptr, nullptr},          // no key
      {"https://@host/1", nullptr, nullptr, nullptr},
      {"https://k@host", nullptr, nullptr, nullptr},           // no project
      {"https://k@host/", nullptr, nullptr, nullptr},
      {"https://k@host:0/1", nullptr, nullptr, nullptr},
      {"https://k@host:65536/1", nullptr, nullptr, nullptr},
      {"https://k@host:/1", nullptr, nullptr, nullptr},
      {"https://k@ho st/1", nullptr, nullptr, nullptr},
      {"https://k@host/1?x=2", nullptr, nullptr, nullptr},
      {"https://k\r\nX: y@host/1", nullptr, nullptr, nullptr},  // no header can be smuggled in
      {"https://k@host/a//1", nullptr, nullptr, nullptr},
      {"https://a/b@host/1", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    const std::optional<Dsn> dsn = parseDsn(c.dsn);
    ASSERT_EQ(dsn.has_value(), c.project != nullptr);
    if (!dsn) continue;
    EXPECT_EQ(dsn->project(), c.project);
    EXPECT_EQ(dsn->envelopeUrl(), c.url);
    EXPECT_EQ(dsn->authHeader("1.9.0"),
              std::string("Sentry sentry_version=7, sentry_client=quenvar/1.9.0, ") + c.auth);
  }
}

EventInput sample() {
  EventInput in;
  in.eventId = "0123456789abcdef0123456789abcdef";
  in.timestamp = 1796727061.25;
  in.type = "Error 1042";
  in.value = "Could not post";
  in.frames = {{"Main", 0, {}}, {"PostInvoice", 0, {{"InvoiceId", "1042"}, {"Password", "********"}}}};
  in.frames.back().line = 30;
  in.environment = "production";
  in.release = "Orders@1.2.3";
  in.contexts = {{"os", {{"name", std::string("Windows")}, {"build", std::string("7601")}}},
                 {"device", {{"memory_size", int64_t{8589934592}}}}};
  in.tags = {{"error_number", "1042"}, {"procedure", "PostInvoice"}};
  in.report = "Orders Application Error Information\r\n";
  return in;
}

// What the envelope says line by line: the header, the event item and the report item, each
// length as its bytes.
std::vector<std::string> items(const std::string& envelope) {
  std::vector<std::string> out;
  size_t at = envelope.find('\n');
  out.push_back(envelope.substr(0, at));
  for (++at; at < envelope.size();) {
    const size_t end = envelope.find('\n', at);
    const std::string header = envelope.substr(at, end - at);
    const size_t length = json::parse(header)["length"].get<size_t>();
    out.push_back(header);
    out.push_back(envelope.substr(end + 1, length));
    EXPECT_EQ(envelope[end + 1 + length], '\n');
    at = end + 2 + length;
  }
  return out;
}

TEST(CollectorEvent, TheEnvelopeCarriesTheEventAndTheReport) {
  const std::string bytes = envelope(sample(), "1.9.0");
  const auto parts = items(bytes);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(json::parse(parts[0]), json::parse(R"({"event_id":"0123456789abcdef0123456789abcdef"})"));
  EXPECT_EQ(json::parse(parts[1])["type"], "event");
  const json event = json::parse(parts[2]);
  const json& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "Error 1042");
  EXPECT_EQ(exception["mechanism"], json::parse(R"({"type":"quenvar","handled":true})"));
  EXPECT_EQ(exception["stacktrace"]["frames"][0], json::parse(R"({"function":"Main","in_app":true})"));
  EXPECT_EQ(exception["stacktrace"]["frames"][1]["lineno"], 30);
  EXPECT_EQ(exception["stacktrace"]["frames"][1]["vars"]["Password"], "********");
  EXPECT_EQ(event["contexts"]["device"]["memory_size"], 8589934592);
  EXPECT_EQ(event["release"], "Orders@1.2.3");
  EXPECT_EQ(event["level"], "error");
  EXPECT_FALSE(event.contains("user")) << "the user's name only when asked for";
  EXPECT_EQ(json::parse(parts[3])["filename"], "report.txt");
  EXPECT_EQ(parts[4], "Orders Application Error Information\r\n");

  const std::optional<std::string> sent = withSentAt(bytes, 1796727061.25);
  ASSERT_TRUE(sent);
  EXPECT_EQ(json::parse(items(*sent)[0])["sent_at"], "2026-12-08T10:51:01.250Z");
  EXPECT_EQ(sent->substr(sent->find('\n')), bytes.substr(bytes.find('\n')));
  EXPECT_FALSE(withSentAt("not json\n", 0));

  const std::string alone = withoutAttachments(bytes);
  EXPECT_EQ(alone, bytes.substr(0, bytes.find(parts[3])));
  ASSERT_EQ(items(alone).size(), 3u);
  for (const std::string& broken : {bytes.substr(0, bytes.size() - 5), std::string("{}\n{\"length\":-1}\nx"),
                                    std::string("{}\n{\"type\":7,\"length\":999}\nx"), std::string("no lines")})
    EXPECT_EQ(withoutAttachments(broken), broken) << "items that cannot be told apart are left as they are";
}

// A deep stack, long and broken values, many breadcrumbs: held to the collector's limits, and
// bytes that are not UTF-8 do not lose the event.
TEST(CollectorEvent, LimitsHoldWhateverTheReport) {
  EventInput in = sample();
  in.value = std::string(20000, 'd');
  in.frames.clear();
  Frame full{"", 0, {{"w", "\xc3\xa9"}}};
  for (int v = 1; v < 60; ++v) full.vars.push_back({"v" + std::to_string(v), std::string(1030, 'x') + "\xff"});
  for (int i = 0; i < 300; ++i) {
    full.function = "P" + std::to_string(i);
    in.frames.push_back(full);
  }
  in.frames.back().line = 7;
  for (int i = 0; i < 300; ++i) in.breadcrumbs.push_back({1.0 * i, "B" + std::to_string(i)});
  in.report = std::string(3 << 20, 'r');
  const auto parts = items(envelope(in, "1.9.0"));
  EXPECT_LT(parts[2].size(), size_t{1} << 20) << "the event under the collector's 1 MB";
  const json event = json::parse(parts[2]);
  const json& stack = event["exception"]["values"][0]["stacktrace"];
  ASSERT_EQ(stack["frames"].size(), kMostFrames);
  const json& innermost = stack["frames"][kMostFrames - 1];
  EXPECT_EQ(stack["frames"][0]["function"], "P0");
  EXPECT_EQ(innermost["function"], "P299");
  EXPECT_EQ(innermost["lineno"], 7);
  EXPECT_EQ(stack["frames_omitted"], json::parse("[125, 175]"));
  EXPECT_EQ(innermost["vars"].size(), kMostVarsPerFrame);
  EXPECT_EQ(innermost["vars"]["w"], "\xc3\xa9");
  EXPECT_EQ(innermost["vars"]["v1"].get<std::string>().size(), kMostValueBytes);
  EXPECT_TRUE(innermost.contains("vars") && !stack["frames"][0].contains("vars"))
      << "the values' budget goes to the frames nearest the error";
  EXPECT_EQ(event["exception"]["values"][0]["value"].get<std::string>().size(), kMostMessageBytes);
  ASSERT_EQ(event["breadcrumbs"]["values"].size(), kMostBreadcrumbs);
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "B200") << "the latest kept";
  EXPECT_EQ(parts[4].size(), kMostReportBytes);

  // Sizes count as the event carries them: escaped control bytes, names as long as they come.
  in = sample();
  in.frames.clear();
  for (int p = 0; p < 12; ++p) {
    Frame binary{"P" + std::to_string(p), 0, {}};
    for (int v = 0; v < 50; ++v) binary.vars.push_back({std::string(300, '\x02') + std::to_string(v), std::string(1024, '\x01')});
    in.frames.push_back(binary);
  }
  in.contexts.push_back({"database", {{std::string(25 << 20, 'n'), std::string("v")}}});
  const auto binary = items(envelope(in, "1.9.0"));
  EXPECT_LT(binary[2].size(), kMostEventBytes);
  EXPECT_EQ(json::parse(binary[2])["contexts"]["database"].begin().key().size(), kMostNameBytes);

  in = sample();
  in.value = "bad \xff\xfe bytes";
  EXPECT_EQ(json::parse(eventJson(in, "1.9.0"))["exception"]["values"][0]["value"], "bad \xef\xbf\xbd\xef\xbf\xbd bytes");
}

TEST(CollectorEvent, UtcTextOfMoments) {
  EXPECT_EQ(utcText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(utcText(951782400.5), "2000-02-29T00:00:00.500Z");
  EXPECT_EQ(utcText(4102444799.9994), "2099-12-31T23:59:59.999Z");
  EXPECT_EQ(utcText(-1), "1969-12-31T23:59:59.000Z");
}

}  // namespace
}  // namespace quenvar::collector
