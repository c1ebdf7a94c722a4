#include "common/http_client.hpp"
#include "fakes/fake_provider.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::fake;
using std::chrono::milliseconds;

namespace {

HttpRequest post(const FakeProvider& fake, const std::string& path) {
  HttpRequest r;
  r.method = "POST";
  r.url = fake.base_url() + path;
  return r;
}

std::vector<std::string> stream_lines(const HttpRequest& request, HttpResponse* response = nullptr) {
  std::vector<std::string> lines;
  auto r = http_stream_lines(request, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  if (response) *response = std::move(r);
  return lines;
}

HttpFailure failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const HttpError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no HttpError thrown";
  return HttpFailure::status;
}

}  // namespace

TEST(HttpClient, SendsJsonBearerAndExtraHeaders) {
  FakeProvider fake;
  fake.enqueue("/x", FakeReply::json({{"ok", true}}, 201));
  HttpRequest request = post(fake, "/x");
  request.bearer_token = "tok-123";
  request.headers = {{"X-Title", "Ombrix"}, {"", "skipped"}};
  request.set_json_body({{"model", "m"}, {"é", 1}});

  const HttpResponse response = http_send(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_EQ(parse_json(response.body), Json({{"ok", true}}));

  const auto logged = fake.requests_to("/x");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "POST");
  EXPECT_EQ(logged[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(logged[0].header("X-Title"), "Ombrix");
  EXPECT_EQ(logged[0].header("Content-Type"), "application/json");
  EXPECT_EQ(logged[0].body, R"({"model":"m","é":1})");
}

TEST(HttpClient, SendsMultipartParts) {
  FakeProvider fake;
  HttpRequest request = post(fake, "/v1/audio/transcriptions");
  const std::string audio("RIFF\0\x01\x02", 7);
  request.multipart = {{"model", "whisper-1", "", ""}, {"file", audio, "speech.wav", "audio/wav"}};

  const HttpResponse response = http_send(request);
  EXPECT_EQ(response.status, 200);  // the fake refuses anything but a multipart form
  const auto logged = fake.requests_to("/v1/audio/transcriptions").at(0);
  EXPECT_TRUE(logged.header("Content-Type").starts_with("multipart/form-data; boundary="));
  EXPECT_NE(logged.body.find("name=\"model\"\r\n\r\nwhisper-1\r\n"), std::string::npos);
  EXPECT_NE(logged.body.find("name=\"file\"; filename=\"speech.wav\"\r\nContent-Type: audio/wav\r\n\r\n" + audio),
            std::string::npos);
}

TEST(HttpClient, StreamsLinesAcrossChunkBoundaries) {
  FakeProvider fake;
  FakeReply reply;
  reply.streamed = true;
  reply.chunks = {{"data: a", {}}, {"bc\r\n", {}}, {"\r\nsecond\nthi", {}}, {"rd without end", {}}};
  fake.enqueue("/s", reply);
  EXPECT_EQ(stream_lines(post(fake, "/s")),
            (std::vector<std::string>{"data: abc", "", "second", "third without end"}));
}

TEST(HttpClient, DecodesServerSentEvents) {
  FakeProvider fake;
  fake.enqueue("/s", FakeReply::raw_lines({": keep-alive", "event: first", "data: {\"a\":1}", "", "data:x", "data: y",
                                           "", "event: no-data", "", "data: unterminated"}));
  std::vector<SseEvent> events;
  http_stream_sse(post(fake, "/s"), [&](const SseEvent& e) {
    events.push_back(e);
    return true;
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "first");
  EXPECT_EQ(events[0].data, "{\"a\":1}");
  EXPECT_EQ(events[1].event, "");
  EXPECT_EQ(events[1].data, "x\ny");
}

TEST(HttpClient, CallerCanStopAStream) {
  FakeProvider fake;
  fake.enqueue("/s", FakeReply::raw_lines({"one", "two", "three"}));
  std::vector<std::string> seen;
  const auto response = http_stream_lines(post(fake, "/s"), [&](std::string_view line) {
    seen.emplace_back(line);
    return seen.size() < 2;
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(HttpClient, ErrorStatusIsNotStreamedAndNeverShowsTheKey) {
  FakeProvider fake;
  // Providers sometimes echo the key they were given.
  fake.enqueue("/s", FakeReply::error(401, {{"error", {{"message", "Incorrect API key provided: sk-live-42."}}}}));
  HttpRequest request = post(fake, "/s");
  request.bearer_token = "sk-live-42";
  HttpResponse response;
  EXPECT_TRUE(stream_lines(request, &response).empty());
  EXPECT_EQ(response.status, 401);
  try {
    throw_for_status(response, request.bearer_token);
    FAIL() << "no error for 401";
  } catch (const HttpError& e) {
    EXPECT_EQ(std::string(e.what()), "HTTP 401: Incorrect API key provided: ***.");
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.body().find("sk-live-42"), std::string::npos);
  }
}

TEST(HttpClient, ProviderErrorMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"error":{"message":"Rate limit","type":"x"}})", "Rate limit"},
      {R"({"error":"plain words"})", "plain words"},
      {R"({"detail":"Not found"})", "Not found"},
      {R"({"error":{"code":1}})", R"({"error":{"code":1}})"},
      {"  <html>Bad gateway</html>\n", "<html>Bad gateway</html>"},
      {"", ""},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(provider_error_message(body), expected) << body;
}

TEST(HttpClient, StreamFailuresAfterEarlierLines) {
  struct Case {
    const char* name;
    FakeReply reply;
    HttpFailure expected;
  };
  FakeReply dropped = FakeReply::raw_lines({"first"});
  dropped.then_drop();
  FakeReply silent = FakeReply::raw_lines({"first"});
  silent.then_silence(milliseconds(5000));
  std::vector<Case> cases = {{"dropped connection", dropped, HttpFailure::transport},
                             {"idle stream", silent, HttpFailure::idle_timeout}};
  for (auto& c : cases) {
    FakeProvider fake;
    fake.enqueue("/s", c.reply);
    HttpRequest request = post(fake, "/s");
    request.limits.idle_timeout = milliseconds(300);
    std::vector<std::string> seen;
    EXPECT_EQ(failure_of([&] { seen = {}; http_stream_lines(request, [&](std::string_view l) {
                seen.emplace_back(l);
                return true;
              }); }),
              c.expected)
        << c.name;
    EXPECT_EQ(seen, std::vector<std::string>{"first"}) << c.name;
  }
}

TEST(HttpClient, CancelFlagAbortsARunningStream) {
  FakeProvider fake;
  FakeReply slow = FakeReply::raw_lines({"first"});
  slow.then_silence(milliseconds(5000));
  fake.enqueue("/s", slow);
  std::atomic<bool> cancel{false};
  HttpRequest request = post(fake, "/s");
  request.cancel = &cancel;
  EXPECT_EQ(failure_of([&] {
              http_stream_lines(request, [&](std::string_view) {
                cancel = true;
                return true;
              });
            }),
            HttpFailure::cancelled);
}

TEST(HttpClient, TotalTimeoutForWholeBodyCalls) {
  FakeProvider fake;
  FakeReply slow = FakeReply::raw_lines({"partial"});
  slow.then_silence(milliseconds(5000));
  fake.enqueue("/s", slow);
  HttpRequest request = post(fake, "/s");
  request.limits.total_timeout = milliseconds(300);
  EXPECT_EQ(failure_of([&] { http_send(request); }), HttpFailure::timeout);
}

TEST(HttpClient, RedirectsStayOnHttp) {
  FakeProvider fake;
  FakeReply to_models = FakeReply::text(302, "");
  to_models.headers.emplace_back("Location", "/v1/models");
  fake.enqueue("/old", to_models);
  HttpRequest get;
  get.url = fake.base_url() + "/old";
  const auto response = http_send(get);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(fake.requests().back().path, "/v1/models");

  FakeReply to_file = FakeReply::text(302, "");
  to_file.headers.emplace_back("Location", "file:///etc/passwd");
  fake.enqueue("/old", to_file);
  EXPECT_EQ(failure_of([&] { http_send(get); }), HttpFailure::refused_scheme);
}

TEST(HttpClient, RefusesOtherSchemesAndReportsUnreachableHosts) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/no-scheme"}) {
    HttpRequest r;
    r.url = url;
    EXPECT_EQ(failure_of([&] { http_send(r); }), HttpFailure::refused_scheme) << url;
  }
  int closed_port;
  {
    FakeProvider gone;
    closed_port = gone.port();
  }
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  r.bearer_token = "sk-never-shown";
  try {
    http_send(r);
    FAIL() << "connected to a closed port";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpFailure::transport);
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(std::string(e.what()).find("sk-never-shown"), std::string::npos);
  }
}

TEST(FakeProvider, SpeechIsA24kMonoWavGrowingWithText) {
  FakeProvider fake;
  const auto wav_for = [&](const std::string& text) {
    HttpRequest r = post(fake, "/v1/audio/speech");
    r.set_json_body({{"model", "tts"}, {"input", text}, {"voice", "alloy"}});
    return http_send(r).body;
  };
  const std::string short_wav = wav_for("Hi");
  const std::string long_wav = wav_for("A much longer sentence to speak.");
  ASSERT_GT(short_wav.size(), 44u);
  EXPECT_EQ(short_wav.substr(0, 4), "RIFF");
  EXPECT_EQ(short_wav.substr(8, 4), "WAVE");
  const auto u32_at = [](const std::string& s, std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[i])) | static_cast<unsigned>(static_cast<unsigned char>(s[i + 1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(s[i + 2])) << 16 | static_cast<unsigned>(static_cast<unsigned char>(s[i + 3])) << 24;
  };
  EXPECT_EQ(u32_at(short_wav, 24), 24000u);               // sample rate
  EXPECT_EQ(short_wav[22], 1);                            // channels
  EXPECT_EQ(short_wav[34], 16);                           // bits per sample
  EXPECT_EQ(u32_at(short_wav, 40), short_wav.size() - 44);  // data size
  EXPECT_GT(long_wav.size(), short_wav.size());
}
