/*
 * Puts the chunked video upload behind two endpoint names, "Upload" and "SendVideo/Upload". Each
 * call must first pass the sign-in check, using the field names that its endpoint name expects.
 * The request and its uploaded file part, if there is one, then go to VideoUploads::handle, and
 * its reply is the answer.
 */
#include "testbed/UploadGroup.h"

#include "testbed/AppServer.h"
#include "testbed/VideoUpload.h"

namespace testbed {

using platform::Value;

namespace {

class UploadGroup : public EndpointGroup {
public:
    explicit UploadGroup(VideoUploads& videos) : videos_(videos) {}

    std::string_view id() const override { return "uploads"; }
    bool ownPaths() const override { return true; }
    std::vector<std::string> names() const override { return {"Upload", "SendVideo/Upload"}; }

    Value answer(std::string_view e, const EndpointCall& call) override {
        // The older address signs in with AccountName/AccountPassword, same accounts.
        const bool older = e != "Upload";
        Value failure;
        if (!call.signedIn(failure, older ? "AccountName" : "ValidationUsername",
                           older ? "AccountPassword" : "ValidationPassword"))
            return failure;
        // Only a part named "file" that also carries a file name counts, and the last such part
        // wins. With none, file stays null and VideoUploads refuses the Init or Upload.
        const std::string* file = nullptr;
        for (const auto& p : call.parts)
            if (p.name == "file" && !p.fileName.empty()) file = &p.bytes;
        return videos_.handle(call.request, file);
    }

private:
    VideoUploads& videos_;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeUploadGroup(VideoUploads& videos) { return std::make_unique<UploadGroup>(videos); }

}  // namespace testbed
