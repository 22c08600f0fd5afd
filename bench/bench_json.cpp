// Parsing a large server reply: our Value builder against nlohmann's own document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/Json.h"

namespace {

// About 1 MB: a page of posts with Chinese text, numbers, nulls and nested lists.
const std::string& reply() {
    // Built once, on the first call, before either timing loop starts, so both benchmarks parse
    // the same text.
    static const std::string text = [] {
        nlohmann::json posts = nlohmann::json::array();
        // The size is checked only when i is a multiple of 100, so the array always holds a
        // multiple of 100 posts and may pass 1,000,000 bytes by up to 99 posts; dumping after
        // every post would make building far slower.
        for (int i = 0; i % 100 != 0 || posts.dump().size() < 1'000'000; ++i) {
            nlohmann::json comments = nlohmann::json::array();
            for (int c = 0; c < 3; ++c) {
                comments.push_back({{"CommentID", i * 10 + c},
                                    {"UserID", 100000 + c},
                                    {"DisplayName", "家长" + std::to_string(c)},
                                    {"Content", "老师辛苦了，孩子今天表现很好！"},
                                    {"ReplyTo", nullptr}});
            }
            // "Big" holds the largest unsigned 64-bit value, so the text carries an integer above
            // the signed range.
            posts.push_back({{"PostID", i},
                             {"ClassID", 3001 + i % 7},
                             {"Title", "三年级二班 第" + std::to_string(i) + "次家长通知"},
                             {"Content", "各位家长好：本周五下午两点召开家长会，请准时参加。地点：学校礼堂。"},
                             {"CreateTime", "2016-03-10 15:00:00"},
                             {"Score", 4.5 + i % 3 * 0.25},
                             {"Big", 18446744073709551615ull},
                             {"IsTop", i % 5 == 0},
                             {"HeadURL", nullptr},
                             {"Photos", {"http://img/1.jpg", "http://img/2.jpg"}},
                             {"Comments", comments}});
        }
        // dump() without an indent gives compact text.
        return nlohmann::json{{"Code", 0}, {"Message", "成功"}, {"Data", posts}}.dump();
    }();
    return text;
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = reply();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        // Keeps the parsed document from being dropped as unused.
        benchmark::DoNotOptimize(doc);
    }
    // Text length times iterations lets the report show throughput in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_ValueParse(benchmark::State& state) {
    const std::string& text = reply();
    for (auto _ : state) {
        bool ok = false;
        auto v = platform::json::parse(text, &ok);
        // A failed parse marks the run as an error instead of timing an unchecked result.
        if (!ok) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValueParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
