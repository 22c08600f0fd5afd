// Chat rows as the message cell draws them: the time row, received and own
// text with emoji, an own message being sent and one that failed, pictures
// (one that did not arrive), voice both ways, a video thumbnail, and a row of a
// broadcast's room.

#include <filesystem>

#include "Gallery.h"
#include "chat/ChatEntry.h"
#include "chat/Message.h"
#include "chat/screens/MessageCell.h"
#include "chat/screens/MessageFrame.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"

using namespace platform;
using namespace platform::ui;

namespace {

std::shared_ptr<chat::Message> message(int type, int from, std::string content, Bytes data = {}, int status = 0) {
    auto m = std::make_shared<chat::Message>();
    m->setType(type);
    m->setFrom(from);
    m->setUserID(from ? 1001 : 1003);
    m->setName(from ? "王老师" : "小明妈妈");
    m->setContent(std::move(content));
    m->setData(std::move(data));
    m->setStatus(status);
    m->setTimeString("2014-05-13 08:30:00");
    return m;
}

// The chat the rows are drawn in: a broadcast's room or a private chat.
void enterChat(bool live) {
    chat::ChatEntry entry;
    entry.crType = live ? chat::ChatEntry::kLiveRoom : chat::ChatEntry::kPrivateChat;
    entry.liveChat = live;
    chat::ChatEntry::open(app::SharedManager::manager().values(), entry);
}

std::shared_ptr<View> rows(const std::vector<std::pair<std::shared_ptr<chat::Message>, bool>>& messages, bool live) {
    enterChat(live);
    auto sheet = View::create({0, 0, 320, 10});
    sheet->setBackgroundColor(Color::rgb255(235, 236, 239));
    double y = 0;
    for (const auto& [m, showTime] : messages) {
        auto frame = std::make_shared<chat::MessageFrame>();
        frame->setMessage(m, showTime);
        const double h = frame->cellHeight();
        auto cell = chat::MessageCell::create(TableViewCellStyle::Default, "Cell", nullptr, {});
        cell->setSeparatorInset({0, 320, 0, 0});  // the chat's table draws no lines
        cell->setFrame({0, y, 320, h});
        cell->setMessageFrame(frame);
        sheet->addSubview(cell);
        y += h;
    }
    sheet->setFrame({0, 0, 320, y + 10});
    enterChat(false);
    return sheet;
}

// Pictures the chat keeps live in its own folder under its own names.
std::string ownPicture(const std::string& name, int w, int h) {
    const std::string path = app::CommonHelper::getAppFilesPath("Chat-gallery-" + name);
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] =
                0xff000000u | std::uint32_t(60 + x * 150 / w) << 16 | std::uint32_t(140 + y * 100 / h) << 8 | 200u;
    media::Image::fromPixels(w, h, px.data(), w * 4).writeJPEG(path, 0.8);
    return path;
}

gallery::Register chatRows("chat-rows", [] {
    sandbox::setRoot((std::filesystem::temp_directory_path() / "gallery-chat").string());
    const Bytes threeSeconds{0xB8, 0x0B, 0, 0}, twelve{0xE0, 0x2E, 0, 0};
    const std::string damaged = app::CommonHelper::getAppFilesPath("Chat-gallery-damaged");
    // Without the file the page shows the same failed picture, so a failed write changes nothing.
    (void)sandbox::writeFileAtomically(damaged, std::string(300, 'x'));
    return rows({{message(0, 1, "王老师好，明天春游几点出发？/微笑"), true},
                 {message(0, 0, "八点在校门口集合/太阳"), false},
                 {message(0, 0, "记得带水", {}, chat::Message::kSending), false},
                 {message(0, 0, "还有帽子", {}, chat::Message::kFailed), false},
                 {message(1, 1, ownPicture("wide", 720, 480)), true},
                 {message(1, 1, damaged), false},
                 {message(2, 1, "", threeSeconds), false},
                 {message(2, 0, "", twelve), false},
                 {message(3, 1, "0;320.000000;240.000000;;1048576;12;0;http://127.0.0.1:9/v.mp4"), false}},
                false);
});

gallery::Register liveRows("chat-live-rows", [] {
    // In a broadcast's room every message is made a received one.
    enterChat(true);
    return rows({{message(0, 1, "欢迎来到直播间/鼓掌"), false}, {message(0, 0, "老师好/微笑"), false}}, true);
});

}  // namespace
