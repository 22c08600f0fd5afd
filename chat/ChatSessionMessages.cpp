// The session's messages: records made into messages, the bounded buffer with
// the local files it owns, the room's row and the member cache, and the form
// the notifications give a message.
#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "chat/ChatEntry.h"
#include "chat/ChatFiles.h"
#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "core/UserService.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"

namespace chat {

using platform::Value;

namespace {

bool hasLocalFile(const Message& m) { return m.type() == kPictureMessage || m.type() == kVoiceMessage; }

// A video description from the wire keeps its cover (field 4) and video (field
// 8) addresses only when they are the server's or the web's: a record never
// makes the client show or play one of its own files.
std::string receivedVideoInfo(std::string text) {
    // Each entry is the offset where a ';'-separated field begins, and the first field begins at
    // 0. For example, "a;b;c;d;e;f;g;h" has seven semicolons, so starts holds eight offsets: 0, 2,
    // 4, 6, 8, 10, 12, 14.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == ';') starts.push_back(i + 1);
    // Only a description with exactly eight fields is filtered; any other shape is returned
    // unchanged.
    if (starts.size() != 8) return text;
    for (const std::size_t field : {std::size_t(7), std::size_t(3)}) {  // the later one first: offsets stay valid
        const std::size_t begin = starts[field];
        // The last field runs to the end of the text, and any other field ends just before the
        // next field's start, at its ';'. In "a;b;c;d;e;f;g;h", index 3 starts at 6 and index 4
        // starts at 8, so the field ends at 7 and the address is "d".
        const std::size_t end = field + 1 < starts.size() ? starts[field + 1] - 1 : text.size();
        const std::string_view address(text.data() + begin, end - begin);
        // Only the address characters are erased and the semicolons stay, so the text still has
        // eight fields with that one empty. An empty address is left alone.
        if (!address.empty() && !ChatFiles::isPeerMediaAddress(address)) text.erase(begin, end - begin);
    }
    return text;
}

}  // namespace

// The key is read from the shared values on every call, so it follows whichever room ChatEntry
// names at that moment, not the one current when the session began.
std::uint64_t ChatSession::roomKey() const { return ChatEntry::current(sm_->values()).crid; }

// ---- Messages.

std::shared_ptr<Message> ChatSession::messageFromRecord(const ChatMessageRecord& r,
                                                        std::vector<std::uint64_t>& senders) {
    // This overload takes the room type and id from the current entry; the other overload lets a
    // caller name a room explicitly.
    const ChatEntry entry = ChatEntry::current(sm_->values());
    return messageFromRecord(r, std::uint64_t(entry.crType), entry.crid, senders);
}

std::shared_ptr<Message> ChatSession::messageFromRecord(const ChatMessageRecord& r, std::uint64_t roomType,
                                                        std::uint64_t roomID, std::vector<std::uint64_t>& senders) {
    auto m = std::make_shared<Message>();
    // Wire ids keep only their low 32 bits before widening. If a field is signed, -1 becomes
    // 4294967295.
    const auto sender = std::uint64_t(std::uint32_t(r.userID));
    m->setMessageID(std::uint64_t(std::uint32_t(r.messageID)));
    m->setUserData(std::uint64_t(std::uint32_t(r.userData)));
    m->setUserID(sender);
    // The name comes from the member cache or the session table. An unknown sender leaves the name
    // empty until askUserInfo's answer arrives.
    if (auto u = getUser(sender)) m->setName(u->nickName());
    m->setType(r.type);
    m->setStatus(Message::kSent);
    m->setTimeString(r.time);
    // From is 1 for any other user's record and 0 for a record of our own userID_.
    m->setFrom(std::int64_t(sender) != userID_ ? 1 : 0);
    switch (r.type) {
        // Files named by us, never by the peer, one per message however often
        // its record is read.
        case kPictureMessage:
            // A picture record that carries no picture yields a message with empty content and no
            // file.
            if (r.carriesPicture()) {
                const std::string_view bytes(reinterpret_cast<const char*>(r.content.data()), r.content.size());
                // The name is built from room type, room id and message id, so reading the same
                // record twice yields the same file rather than a second copy.
                m->setContent(ChatFiles::keepReceivedFile(
                    ChatFiles::receivedFileName(roomType, roomID, m->messageID(), false), bytes));
            }
            break;
        case kVoiceMessage: {
            // The duration stays in data, while only the voice file's bytes are written to disk.
            m->setData(r.voiceDurationData());
            const platform::Bytes file = r.voiceFile();
            const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
            m->setContent(ChatFiles::keepReceivedFile(
                ChatFiles::receivedFileName(roomType, roomID, m->messageID(), true), bytes));
            break;
        }
        case kVideoMessage:
            m->setContent(receivedVideoInfo(r.contentText()));
            break;
        default:
            m->setContent(r.contentText());
            break;
    }
    // The sender is appended even when already cached or listed; askUserInfo removes duplicates
    // before asking.
    senders.push_back(sender);
    return m;
}

void ChatSession::askUserInfo(const std::vector<std::uint64_t>& senders) {
    if (!userService_ || senders.empty()) return;
    // The set removes duplicate ids and sorts them, so one request carries each sender once.
    const std::set<std::uint64_t> unique(senders.begin(), senders.end());
    Value ids = Value::array();
    for (auto id : unique) ids.append(Value(id));
    userService_->getUserInfoListWithUserIDList(ids);
}

// A file is deleted only when it is a picture or voice message's file, is one of our own files,
// and no live session still buffers a message with that path.
void ChatSession::removeLocalFile(const Message& m) {
    // Only our own files: a content path is never a licence to delete elsewhere.
    if (hasLocalFile(m) && ChatFiles::isOwnFile(m.content()) && !isFileInUse(m.content()))
        ChatFiles::removeMessageFile(m.content());
}

// This function-local static is shared by every session. isFileInUse scans each registered
// session's buffer, so a file one session drops stays on disk while another still shows it.
std::vector<const ChatSession*>& ChatSession::liveSessions() {
    static std::vector<const ChatSession*> sessions;
    return sessions;
}

// The check is static and spans sessions; comparison is by exact path string.
bool ChatSession::isFileInUse(const std::string& path) {
    for (const ChatSession* s : liveSessions())
        for (const auto& m : s->messages_)
            if (hasLocalFile(*m) && m->content() == path) return true;
    return false;
}

// isFileInUse serves as the keep-filter, so files from earlier runs that a buffer still shows
// survive the sweep.
void ChatSession::removeEarlierRunsFiles() { ChatFiles::removeEarlierRunsFiles(&ChatSession::isFileInUse); }

void ChatSession::addMessage(const std::shared_ptr<Message>& message, bool isLoadMore) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!message) return;
    // Older messages loaded on demand go to the front; new ones are appended at the back.
    placeMessage(message, isLoadMore ? 0 : messages_.size());
}

std::size_t ChatSession::placeMessage(const std::shared_ptr<Message>& message, std::size_t index) {
    // An index past the end is clamped to append. The return value is where the message sits after
    // any trimming.
    index = std::min(index, messages_.size());
    messages_.insert(messages_.begin() + std::ptrdiff_t(index), message);
    ++messagesVersion_;
    // The buffer keeps at most kMaxBufferedMessages messages. On overflow the front message is
    // removed, its file and upload released, and the new front's id becomes the room's first id.
    // When deferred, that id goes only to the cached room and deferredFirstMessageID_, not to the
    // table.
    if (messages_.size() > kMaxBufferedMessages) {
        const auto oldest = messages_.front();
        messages_.erase(messages_.begin());
        removeLocalFile(*oldest);
        messageEnded(*oldest);
        if (deferFirstMessageID_) {
            if (auto room = getCurrentChatRoom()) room->setFirstMessageID(messages_.front()->messageID());
            deferredFirstMessageID_ = messages_.front()->messageID();
        } else {
            setChattingRoomInfoForFirstMessageID(messages_.front()->messageID());
        }
        // An older message put in front of a full buffer leaves again at once.
        index = index > 0 ? index - 1 : 0;
    }
    return index;
}

void ChatSession::clearMessage() {
    SF_DCHECK_ON_MAIN_THREAD();
    for (const auto& m : messages_) messageEnded(*m);
    // The buffer is emptied before any file is removed. Otherwise isFileInUse would find the
    // session's own messages and keep every file.
    const auto dropped = std::exchange(messages_, {});
    ++messagesVersion_;
    for (const auto& m : dropped) removeLocalFile(*m);
    refreshList(false, false);
    // Both the room's first and last message ids are reset to 0 in the cached room and the table.
    setChattingRoomInfoForFirstMessageID(0, 0);
}

void ChatSession::clearMessageForJoin() {
    std::vector<std::shared_ptr<Message>> kept, dropped;
    for (const auto& m : messages_) {
        // A message is kept only if it is one of ours still on its way: it has a sequence number,
        // no server message id, and is waiting, sending, or has an upload running. Kept messages
        // are not ended, so their uploads and temporary files survive the join.
        const bool onItsWay = m->seq() != 0 && m->messageID() == 0 &&
                              (m->status() == Message::kWaiting || m->status() == Message::kSending || isUploading(*m));
        if (onItsWay) {
            kept.push_back(m);
            continue;
        }
        dropped.push_back(m);
        messageEnded(*m);
    }
    // This runs in the same order as clearMessage: the buffer is replaced before dropped files are
    // removed.
    messages_ = std::move(kept);
    ++messagesVersion_;
    for (const auto& m : dropped) removeLocalFile(*m);
    refreshList(false, false);
    setChattingRoomInfoForFirstMessageID(0, 0);
}

// ---- Own messages.

std::string ChatSession::ownName() const {
    const Value& values = sm_->values();
    // The first non-empty string among NickName and Guardian wins; otherwise BabyName is used.
    for (const char* key : {"NickName", "Guardian"}) {
        const Value v = values.get(key);
        if (v.isString() && !v.string().empty()) return v.string();
    }
    return app::stringForKey(values, "BabyName");
}

std::shared_ptr<Message> ChatSession::ownMessage(int type) {
    // Making any own message starts the chat if it is not running, using the stored auto-join
    // flag.
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    auto m = std::make_shared<Message>();
    m->setUserID(std::uint64_t(userID_));
    m->setName(ownName());
    m->setType(type);
    m->setTime(platform::Clock::wallNow());
    m->setFrom(0);
    // A fresh sequence number and the waiting status mark the message for the send queue, which
    // clearMessageForJoin also relies on.
    m->setSeq(nextSeq());
    m->setStatus(Message::kWaiting);
    return m;
}

void ChatSession::queueOwnMessage(const std::shared_ptr<Message>& message) {
    addMessage(message);
    // The send queue looks at a new message at once rather than at its next
    // tick, once it would run at all: logged in and joined.
    if (loggedIn_ && hasTimers()) sendMessageCheck();
}

std::shared_ptr<Message> ChatSession::sendText(const std::string& text) {
    SF_DCHECK_ON_MAIN_THREAD();
    auto m = ownMessage(kTextMessage);
    m->setContent(text);
    queueOwnMessage(m);
    return m;
}

std::shared_ptr<Message> ChatSession::sendPicture(const platform::Bytes& jpeg) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Empty picture data makes no message, and the caller gets null.
    if (jpeg.empty()) return nullptr;
    const std::string path = ChatFiles::newOwnFilePath(false);
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    auto m = ownMessage(kPictureMessage);
    // The file only shows the picture here; the message carries its bytes, so
    // a disk that cannot keep it costs the bubble its picture, not the message.
    if (platform::sandbox::writeFileAtomically(path, bytes)) m->setContent(path);
    // The bytes are set whether or not the file was written, so sending never depends on the disk.
    m->setData(jpeg);
    queueOwnMessage(m);
    return m;
}

std::shared_ptr<Message> ChatSession::sendVoice(const std::string& path, double seconds) {
    SF_DCHECK_ON_MAIN_THREAD();
    std::string file;
    // The read result is not checked: an unreadable path leaves file empty, and the data then
    // holds only the duration.
    platform::sandbox::readFile(path, file);
    const auto ms = std::uint32_t(std::int32_t(seconds * 1000));
    // The duration in milliseconds leads the data as four little-endian bytes. For example, 2.5 s
    // gives 2500 = 0x09C4, stored as C4 09 00 00.
    platform::Bytes data{std::uint8_t(ms), std::uint8_t(ms >> 8), std::uint8_t(ms >> 16), std::uint8_t(ms >> 24)};
    data.insert(data.end(), file.begin(), file.end());
    auto m = ownMessage(kVoiceMessage);
    // The content is the caller's path, so removeLocalFile deletes it only if ChatFiles counts it
    // as one of our own files.
    m->setContent(path);
    m->setData(std::move(data));
    queueOwnMessage(m);
    return m;
}

std::shared_ptr<Message> ChatSession::sendVideo(const OwnVideo& video) {
    SF_DCHECK_ON_MAIN_THREAD();
    auto m = ownMessage(kVideoMessage);
    m->setContent(video.videoInfo);
    m->setData(video.thumbnail);
    // The video starts as sending and uses addMessage, not queueOwnMessage, so the send queue
    // ignores it until the upload completes and marks it waiting.
    m->setStatus(Message::kSending);
    // A recorded temporary file is removed by messageEnded when the message is dropped or fails
    // for good.
    if (video.temporary) m->setTemporaryFile(video.path);
    addMessage(m);
    initVideoUpload(video.path, m->data(), m, video.size);
    return m;
}

// ---- Room and members.

std::shared_ptr<ChattingRoom> ChatSession::getCurrentChatRoom() {
    // The room row is loaded lazily by roomKey. A null result is not cached, so the next call
    // queries the table again.
    if (!currentChatRoom_) currentChatRoom_ = ChatTables::getChattingRoom(ChatTables::sessionDatabase(), roomKey());
    return currentChatRoom_;
}

std::shared_ptr<User> ChatSession::getUser(std::uint64_t userID) {
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) return u;
    // Cached users are searched linearly first. A user missing from the table is not cached, so
    // each call for that id queries again.
    auto u = ChatTables::getUser(ChatTables::sessionDatabase(), userID);
    if (u) currentUserList_.push_back(u);
    return u;
}

void ChatSession::setChattingRoomInfoForLastMessageID(std::uint64_t lastMessageID) {
    if (auto room = getCurrentChatRoom()) room->setLastMessageID(lastMessageID);
    // The table is written even when no room row could be loaded.
    ChatTables::setLastMessageID(ChatTables::sessionDatabase(), roomKey(), lastMessageID);
}

void ChatSession::setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID) {
    if (auto room = getCurrentChatRoom()) room->setFirstMessageID(firstMessageID);
    ChatTables::setFirstMessageID(ChatTables::sessionDatabase(), roomKey(), firstMessageID);
}

void ChatSession::setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID, std::uint64_t lastMessageID) {
    if (auto room = getCurrentChatRoom()) {
        room->setFirstMessageID(firstMessageID);
        room->setLastMessageID(lastMessageID);
    }
    ChatTables::setFirstAndLastMessageID(ChatTables::sessionDatabase(), roomKey(), firstMessageID, lastMessageID);
}

void ChatSession::setChattingRoomInfoForUserListVersion(std::uint64_t userListVersion) {
    auto room = getCurrentChatRoom();
    // An unchanged version skips the table write, but only when the room row is cached.
    if (room && room->userListVersion() == userListVersion) return;
    if (room) room->setUserListVersion(userListVersion);
    ChatTables::setUserListVersion(ChatTables::sessionDatabase(), roomKey(), userListVersion);
}

void ChatSession::addOrEditUser(std::uint64_t userID, std::uint64_t userType, std::uint64_t headID,
                                const std::string& nickName, bool isManager) {
    ChatTables::addOrEditUser(ChatTables::sessionDatabase(), roomKey(), userID, userType, headID, nickName, isManager);
    // The cache follows the table, or names would stay stale until a restart.
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) {
            u->setUserType(userType);
            u->setHeadID(headID);
            u->setNickName(nickName);
        }
}

void ChatSession::editUserHead(std::uint64_t userListVersion, std::uint64_t userID, std::uint64_t headID) {
    ChatTables::editUserHead(ChatTables::sessionDatabase(), roomKey(), userListVersion, userID, headID);
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) u->setHeadID(headID);
    // Buffered messages carry their own head id, so they are updated too and the redrawn list
    // shows the new head.
    for (const auto& m : messages_)
        if (m->userID() == userID) m->setHeadID(headID);
}

void ChatSession::editUserNickName(std::uint64_t userListVersion, std::uint64_t userID, const std::string& nickName) {
    ChatTables::editUserNickName(ChatTables::sessionDatabase(), roomKey(), userListVersion, userID, nickName);
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) u->setNickName(nickName);
    // Buffered messages copy the name when made, so they are renamed here as well.
    for (const auto& m : messages_)
        if (m->userID() == userID) m->setName(nickName);
}

Value ChatSession::messageInfo(const Message& m) {
    // These keys are the ones messageFromInfo reads back. Upload state and the temporary file are
    // not included, so a message rebuilt from this form owns neither.
    return Value::dictionary({
        {"MessageID", Value(m.messageID())},
        {"UserID", Value(m.userID())},
        {"CRType", Value(m.CRType())},
        {"TargetID", Value(m.targetID())},
        {"UserData", Value(m.userData())},
        {"Type", Value(m.type())},
        {"Content", Value(m.content())},
        {"Data", Value(m.data())},
        {"TimeString", Value(m.timeString())},
        {"From", Value(m.from())},
        {"Status", Value(m.status())},
        {"Seq", Value(static_cast<long long>(m.seq()))},
        {"Name", Value(m.name())},
        {"HeadID", Value(m.headID())},
    });
}

std::shared_ptr<Message> ChatSession::messageFromInfo(const Value& info) {
    auto m = std::make_shared<Message>();
    m->setMessageID(app::unsignedIntegerForKey(info, "MessageID"));
    m->setUserID(app::unsignedIntegerForKey(info, "UserID"));
    m->setCRType(app::unsignedIntegerForKey(info, "CRType"));
    m->setTargetID(app::unsignedIntegerForKey(info, "TargetID"));
    m->setUserData(app::unsignedIntegerForKey(info, "UserData"));
    m->setType(app::intForKey(info, "Type"));
    m->setContent(app::stringForKey(info, "Content"));
    m->setData(info.get("Data").data());
    m->setTimeString(app::stringForKey(info, "TimeString"));
    m->setFrom(app::intForKey(info, "From"));
    m->setStatus(app::intForKey(info, "Status"));
    // Seq was stored as long long and is read back as a signed integer.
    m->setSeq(app::integerForKey(info, "Seq"));
    m->setName(app::stringForKey(info, "Name"));
    m->setHeadID(app::unsignedIntegerForKey(info, "HeadID"));
    return m;
}

}  // namespace chat
