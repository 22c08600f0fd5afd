#pragma once
// Where the application server sends the app for the other servers: the chat
// server at sign-in, the device, record and alarm servers in the device lists,
// the broadcast servers in the lookups; and what those servers hear of it. The
// program fills it in once they listen; the endpoint groups read it on the
// server's threads.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "testbed/AppServer.h"

namespace testbed {

class ServerDirectory {
public:
    struct Chat {
        std::string host;
        int port = 0;
    };
    struct Devices {
        std::string host;
        int device = 0, record = 0, alarm = 0;
    };
    using LookupHook = std::function<void(std::string_view endpoint, std::int64_t id)>;
    // Told of a display name changed on the application server (the chat
    // server, which tells the rooms).
    using RenameHook = std::function<void(std::int64_t userId, const std::string& name)>;

    Chat chat() const {
        std::lock_guard lock(m_);
        return chat_;
    }
    void setChat(Chat c) {
        std::lock_guard lock(m_);
        chat_ = std::move(c);
    }
    Devices devices() const {
        std::lock_guard lock(m_);
        return devices_;
    }
    void setDevices(Devices d) {
        std::lock_guard lock(m_);
        devices_ = std::move(d);
    }
    LiveServers live() const {
        std::lock_guard lock(m_);
        return live_;
    }
    LookupHook lookupHook() const {
        std::lock_guard lock(m_);
        return onLookup_;
    }
    void setLive(LiveServers servers, LookupHook onLookup) {
        std::lock_guard lock(m_);
        live_ = std::move(servers);
        onLookup_ = std::move(onLookup);
    }
    RenameHook renameHook() const {
        std::lock_guard lock(m_);
        return onRename_;
    }
    void setRenameHook(RenameHook onRename) {
        std::lock_guard lock(m_);
        onRename_ = std::move(onRename);
    }

private:
    mutable std::mutex m_;
    Chat chat_;
    Devices devices_;
    LiveServers live_;
    LookupHook onLookup_;
    RenameHook onRename_;
};

}  // namespace testbed
