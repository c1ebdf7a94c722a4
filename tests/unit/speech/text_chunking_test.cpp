/*
 * Tests three helpers that prepare streamed text for speech. iter_tts_chunks drains a
 * TextDeltaQueue until it is closed, cutting a chunk at the last mark or space once enough
 * characters have gathered and emitting the trimmed rest at the end. SentenceChunker cuts pushed
 * text at sentence ends, soft breaks and spaces within its min_chars and max_chars limits and
 * keeps the rest in its buffer. ndjson writes one JSON line.
 */
#include "speech/ndjson.hpp"
#include "speech/sentence_chunker.hpp"
#include "speech/tts_chunks.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace ombrix;
using namespace ombrix::speech;

namespace {

std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// All deltas are queued and the queue is closed first, so iter_tts_chunks returns once it has
// drained them.
std::vector<std::string> run_tts_chunks(const std::vector<std::string>& deltas) {
  TextDeltaQueue queue;
  for (const auto& d : deltas) queue.push(d);
  queue.close();
  std::vector<std::string> chunks;
  iter_tts_chunks(queue, [&](std::string c) { chunks.push_back(std::move(c)); });
  return chunks;
}

}  // namespace

TEST(TtsChunks, CutsAtTheLastMarkOnceEnoughTextHasArrived) {
  const std::string words = rep("word ", 30);  // 150 characters, spaces only
  struct Case {
    const char* name;
    std::vector<std::string> deltas;
    std::vector<std::string> chunks;
  };
  // In the 130-character case the cut goes at the mark at index 100, not the later space at 101,
  // and the rest loses its leading space; a mark at index 0 does not count, and at most one cut is
  // made per delta.
  const std::vector<Case> cases = {
      {"short deltas joined at the end", {"Hello there. ", "How are you?"}, {"Hello there. How are you?"}},
      {"130 characters, marks at 40 and 100",
       {rep("a", 40) + "." + rep("b", 59) + ". " + rep("c", 28)},
       {rep("a", 40) + "." + rep("b", 59) + ".", rep("c", 28)}},
      {"150 characters without a cut, then the end", {rep("x", 150)}, {rep("x", 150)}},
      {"150 characters grow until a mark arrives",
       {rep("x", 150), "yyy", "!zz"},
       {rep("x", 150) + "yyy!", "zz"}},
      {"150 characters grow until a space arrives", {rep("x", 150), " more"}, {rep("x", 150), "more"}},
      {"a mark at position 0 falls back to the last space",
       {"." + rep("a", 60) + " " + rep("b", 60)},
       {"." + rep("a", 60), rep("b", 60)}},
      {"a mark at position 0 and no space keeps growing", {"." + rep("a", 130)}, {"." + rep("a", 130)}},
      {"one chunk per delta, the rest waits for the next one",
       {rep("a", 10) + ". " + words, "x"},
       {rep("a", 10) + ".", words.substr(0, words.size() - 1), "x"}},
      {"a blank chunk is not produced", {rep(" ", 125) + "a"}, {"a"}},
      // 62 characters but 122 bytes: characters count, so no cut before the end.
      {"lengths are counted in characters", {rep("\xC3\xA9", 60) + ". ", "b"}, {rep("\xC3\xA9", 60) + ". b"}},
      {"nothing at all", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_tts_chunks(c.deltas), c.chunks) << c.name;
}

TEST(TtsChunks, WaitsForDeltasFromAnotherThread) {
  TextDeltaQueue queue;
  std::vector<std::string> chunks;
  std::thread consumer([&] { iter_tts_chunks(queue, [&](std::string c) { chunks.push_back(std::move(c)); }); });
  queue.push(rep("One sentence here. ", 7));  // 133 characters
  queue.push("Tail");
  queue.close();
  consumer.join();
  const std::string all = rep("One sentence here. ", 7);
  // One cut at the last period, index 131, with the trailing space dropped; Tail comes out when
  // the queue closes.
  EXPECT_EQ(chunks, (std::vector<std::string>{all.substr(0, all.size() - 1), "Tail"}));
}

TEST(SentenceChunker, CutsAtSentenceEndsSoftBreaksAndSpaces) {
  struct Case {
    const char* name;
    std::vector<std::string> deltas;
    std::vector<std::string> chunks;
    std::string buffer_after;
  };
  // max_chars is 180: a last space at 150 or at 180 takes the cut, but one at 50, before the
  // middle, does not, so that text is hard-cut after 180 characters (50 + 1 + 129).
  const std::vector<Case> cases = {
      {"sentences across deltas", {"Hello world. How", " are you? Fine"}, {"Hello world.", "How are you?"}, "Fine"},
      {"several sentences in one delta", {"One. Two! Three"}, {"One.", "Two!"}, "Three"},
      {"a run of marks before white space", {"Wait... what"}, {"Wait..."}, "what"},
      {"marks at the end of the buffer", {"Really?!"}, {"Really?!"}, ""},
      {"a mark inside a number is no sentence end", {"3.14 is pi"}, {}, "3.14 is pi"},
      {"no-break space ends a sentence", {"Hi.\xC2\xA0Next"}, {"Hi."}, "Next"},
      {"soft break below min_chars waits", {"Well, ok"}, {}, "Well, ok"},
      {"soft break at min_chars cuts; rest stays untrimmed",
       {rep("a", 60) + ",  rest "},
       {rep("a", 60) + ","},
       "rest "},
      {"a comma without white space is no soft break", {rep("a", 60) + "1,000"}, {}, rep("a", 60) + "1,000"},
      {"no space: cut after max_chars", {rep("x", 200)}, {rep("x", 180)}, rep("x", 20)},
      {"exactly max_chars: the whole buffer", {rep("a", 10) + " " + rep("b", 169)}, {rep("a", 10) + " " + rep("b", 169)}, ""},
      {"last space past the middle", {rep("a", 150) + " " + rep("b", 49)}, {rep("a", 150)}, rep("b", 49)},
      {"last space at max_chars still counts", {rep("a", 180) + " " + rep("b", 19)}, {rep("a", 180)}, rep("b", 19)},
      {"last space before the middle: cut after max_chars",
       {rep("a", 50) + " " + rep("b", 149)},
       {rep("a", 50) + " " + rep("b", 129)},
       rep("b", 20)},
  };
  for (const auto& c : cases) {
    SentenceChunker chunker;
    // A fresh chunker per case; chunks from every push are gathered in order, and whatever was not
    // cut stays in the buffer.
    std::vector<std::string> chunks;
    for (const auto& d : c.deltas) {
      for (auto& chunk : chunker.push(d)) chunks.push_back(std::move(chunk));
    }
    EXPECT_EQ(chunks, c.chunks) << c.name;
    EXPECT_EQ(chunker.buffer(), c.buffer_after) << c.name;
  }
}

TEST(SentenceChunker, FlushReturnsTheTrimmedRestAndEmptiesTheBuffer) {
  SentenceChunker chunker;
  EXPECT_TRUE(chunker.push("  trailing words  ").empty());
  // flush trims the rest and clears the buffer, so a second flush returns empty.
  EXPECT_EQ(chunker.flush(), "trailing words");
  EXPECT_EQ(chunker.buffer(), "");
  EXPECT_EQ(chunker.flush(), "");
}

TEST(Ndjson, OneCompactLineWithNonAsciiAsIs) {
  // Keys stay in insertion order, there is no space after separators, and the UTF-8 bytes are
  // written as they are, followed by a closing newline.
  EXPECT_EQ(ndjson(Json{{"type", "text"}, {"text", "h\xC3\xA9llo \xE2\x9C\x93"}, {"n", 1}}),
            "{\"type\":\"text\",\"text\":\"h\xC3\xA9llo \xE2\x9C\x93\",\"n\":1}\n");
}
