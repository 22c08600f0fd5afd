// 1,000 text messages from one chat client to another through the testbed's
// chat server on loopback: every message must arrive, in order, once; the
// median time from handing a message to the sender until the receiver has it
// is reported. The clients are chat sessions without a screen, as the message
// tab keeps one (the chat screen's own costs are bench_chat_screen's).
//
// Each message goes in through the session's text entry, which sends it the
// moment it is queued, so the figure is the transport's and not the 0.1 s send
// tick's. At most `window` messages are on their way at a time (the
// argument): 1 gives the latency of a lone message, 20 puts the ordering under
// pressure while staying inside the sender's 120-message buffer. Both clients
// update their room's row in the local database for every message, as the chat
// does: the sessions' handle keeps a write-ahead journal with normal
// synchronisation and commits once per read of the packets that had arrived
// (all handled before anything else runs), so what a message costs there is
// part of the figure (a synchronous write per message on both sides once made
// it 70 ms at window 20), and so is the newest id the sender saves after each
// acknowledgement (written once per burst, not once per message). Set TMPDIR
// to a disk folder to measure on a disk, to /dev/shm for tmpfs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "chat/ChatSession.h"
#include "chat/ChatSessionListener.h"
#include "chat/ChatTables.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "testbed/ChatServer.h"

namespace {

using chat::ChatSession;
using platform::Value;

constexpr int kMessages = 1000;

// Knows when the join is over: the session's wait ends.
struct JoinWatch : chat::ChatSessionListener {
    bool waiting = false;
    void chatSessionWillWait(ChatSession&) override { waiting = true; }
    void chatSessionDidStopWaiting(ChatSession&, bool) override { waiting = false; }
};

std::shared_ptr<ChatSession> makeClient(int port, std::int64_t user, const char* token, std::int64_t partner) {
    auto sm = app::SharedManager::create();
    Value v = Value::dictionary();
    v.set("ChatServer",
          Value::dictionary({{"Host", Value("127.0.0.1")}, {"Port", Value(port)}, {"Token", Value(token)}}));
    v.set("UserID", Value(user));
    v.set("CRType", Value(1));
    v.set("CRID", Value(partner));
    sm->setValues(v);
    auto db = app::CommonHelper::database();
    chat::ChatTables::updateDB(*db, std::uint64_t(partner), "bench", "", 0);
    auto c = ChatSession::create(sm);
    c->setUserService(nullptr);
    return c;
}

void BM_ChatTextMessages(benchmark::State& state) {
    const int kWindow = int(state.range(0));
    std::string root = (std::filesystem::temp_directory_path() / "bench-chat-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    platform::sandbox::setRoot(root);
    platform::settings::set("AppServer", Value("127.0.0.1:1"));
    {
        auto db = app::CommonHelper::database();
        chat::ChatTables::initDB(*db);
    }
    testbed::ChatServer::Options o;
    o.tokenUser = [](std::string_view t) -> std::optional<std::int64_t> {
        if (t == "a") return 1;
        if (t == "b") return 2;
        return std::nullopt;
    };
    testbed::ChatServer server(o);
    const int port = server.start(0);

    for (auto _ : state) {
        auto sender = makeClient(port, 1, "a", 2);
        auto receiver = makeClient(port, 2, "b", 1);
        auto senderWatch = std::make_shared<JoinWatch>(), receiverWatch = std::make_shared<JoinWatch>();
        sender->setListener(senderWatch);
        receiver->setListener(receiverWatch);
        sender->startChat(true);
        receiver->startChat(true);
        auto joined = [](const std::shared_ptr<ChatSession>& c, const JoinWatch& w) {
            return platform::dispatch::runUntil([&] { return c->isLoggedIn() && !w.waiting; }, 10);
        };
        if (!joined(sender, *senderWatch) || !joined(receiver, *receiverWatch)) {
            state.SkipWithError("clients did not join");
            break;
        }

        std::vector<double> sentAt(kMessages, 0), latency;
        std::vector<int> order;
        platform::ObserverSet obs;
        obs.observe(
            ChatSession::kUpdatePrivateMsg,
            [&](const platform::Notification& n) {
                const std::string text = app::stringForKey(n.userInfo.get("PrivateMsg"), "Content");
                const int i = std::atoi(text.c_str() + 1);
                order.push_back(i);
                if (i >= 0 && i < kMessages) latency.push_back(bench::seconds() - sentAt[std::size_t(i)]);
            },
            receiver.get());

        const double t0 = bench::seconds();
        for (int i = 0; i < kMessages; ++i) {
            platform::dispatch::runUntil([&] { return i - int(order.size()) < kWindow; }, 10);
            sentAt[std::size_t(i)] = bench::seconds();
            sender->sendText("m" + std::to_string(i));
        }
        platform::dispatch::runUntil([&] { return int(order.size()) >= kMessages; }, 30);
        const double elapsed = bench::seconds() - t0;

        int outOfOrder = 0, lost = 0;
        std::vector<int> seen(kMessages, 0);
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (order[k] >= 0 && order[k] < kMessages) ++seen[std::size_t(order[k])];
            if (order[k] != int(k)) ++outOfOrder;
        }
        int duplicated = 0;
        for (int s : seen) {
            lost += s == 0;
            duplicated += s > 1 ? s - 1 : 0;
        }
        std::sort(latency.begin(), latency.end());
        const double median = latency.empty() ? 0 : latency[latency.size() / 2];
        state.counters["received"] = double(order.size());
        state.counters["lost"] = lost;
        state.counters["duplicated"] = duplicated;
        state.counters["out_of_order"] = outOfOrder;
        state.counters["median_ms"] = median * 1e3;
        state.counters["msgs_per_s"] = elapsed > 0 ? kMessages / elapsed : 0;
        std::printf(
            "\n%d text messages, client to client through the testbed chat server (loopback, window %d):\n"
            "  received %zu, lost %d, duplicated %d, out of order %d; median end-to-end %.3f ms; "
            "%.0f messages/s\n",
            kMessages, kWindow, order.size(), lost, duplicated, outOfOrder, median * 1e3,
            elapsed > 0 ? kMessages / elapsed : 0);
        if (lost || duplicated || outOfOrder) state.SkipWithError("messages lost, duplicated or out of order");
        sender->stopChat();
        receiver->stopChat();
    }
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ChatTextMessages)->Arg(1)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
