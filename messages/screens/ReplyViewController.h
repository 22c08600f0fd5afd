#pragma once
// The one composer of class posts and their comments: a new post (type 0), an
// edited post (1), a comment on a post (2), a reply to a comment (3) and an
// edited comment (4). It gathers a title, classes, a text with emoji and up to
// nine pictures or one video, checks the new post's two rules, brings new
// pictures to the JPEG budget and hands everything to its delegate, then
// leaves the navigation stack. It never talks to the server.
//
// Drafts: a delegate whose send fails after the composer has gone hands the
// result back with keepDraft(), naming the account that sent it; the next
// composer of the same kind (type and record) of that account opens with it, so
// nothing the user wrote is lost. A sign-out drops every draft: the next
// account never sees them.
//
// A video handed over as a copy made for it (videoPathIsCopy: the HD recorder's
// copy, an album video's export) is the composer's file: it is removed once
// nothing can send it any more (sent, given up, refused, taken out, its draft
// dropped), as the chat does with its own.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "ui/ImageActionSheet.h"
#include "ui/LumoPhotoBrowser.h"
#include "ui/PickerViewController.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
class PageControl;
}  // namespace platform::ui

namespace ui {
class MyImageView;
class ProgressHud;
}  // namespace ui

namespace messages {

using PostImageList = std::vector<std::vector<std::uint8_t>>;

class ReplyViewControllerDelegate {
public:
    virtual ~ReplyViewControllerDelegate() = default;
    // outItem: Type, Message, Title, Content, UserGroupIDs, RemovedImageIDs (when
    // a server picture was removed); the video goes in `video` (the outItem's
    // MyImageView). imageList: the new pictures' JPEG data in display order.
    virtual void sendPostCallback(platform::Value outItem, const PostImageList& imageList,
                                  const std::shared_ptr<::ui::MyImageView>& video) {}
};

class ReplyViewController : public platform::ui::ViewController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::TextFieldDelegate,
                            public platform::ui::TextViewDelegate,
                            public ::ui::ImageActionSheetDelegate,
                            public ::ui::LumoPhotoBrowserDelegate,
                            public ::ui::PickerViewControllerDelegate {
public:
    enum Type : std::uint64_t { NewPost = 0, EditPost = 1, Comment = 2, Reply = 3, EditComment = 4 };
    static constexpr int kMaxPictures = 9;
    static constexpr const char* kTitleMissing = "请输入标题";
    static constexpr const char* kClassMissing = "请选择班级";
    static constexpr const char* kPictureAndVideo = "不能同时添加图片和视频.";
    static constexpr const char* kCellIdentifier = "ReplyViewCell";

    // Null for types 1 to 4 without a record, and for an unknown type.
    static std::shared_ptr<ReplyViewController> initWithType(std::uint64_t type, platform::Value message);
    ReplyViewController(std::uint64_t type, platform::Value message);
    ~ReplyViewController() override;

    void setDelegate(std::weak_ptr<ReplyViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::uint64_t type() const { return type_; }
    const platform::Value& message() const { return message_; }
    const platform::Value& outItem() const { return outItem_; }
    int cellCount() const { return cellCount_; }
    int maxCount() const { return maxCount_; }
    const std::vector<std::shared_ptr<::ui::MyImageView>>& imageBtnList() const { return imageBtnList_; }
    const platform::Value& classList() const { return classList_; }

    // ---- Views (after the view loaded).
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::TextField>& tfTitle() const { return tfTitle_; }
    const std::shared_ptr<platform::ui::Label>& lblClass() const { return lblClass_; }
    const std::shared_ptr<platform::ui::TextView>& tvContent() const { return tvContent_; }
    const std::shared_ptr<platform::ui::Label>& placeholder() const { return placeholder_; }
    const std::shared_ptr<platform::ui::Button>& btnAddImage() const { return btnAddImage_; }
    const std::shared_ptr<::ui::PickerViewController>& pickerViewController() const { return picker_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::View>& emojiBar() const { return emojiBar_; }
    const std::shared_ptr<platform::ui::View>& emojiContainerView() const { return emojiContainerView_; }
    const std::shared_ptr<platform::ui::Button>& btnEmoji() const { return btnEmoji_; }
    const std::vector<std::shared_ptr<platform::ui::ImageView>>& emojiKeys() const { return emojiKeys_; }

    // ---- Actions.
    void sendReply();
    void actionTitleQuickly();
    void actionClassQuickly();
    void actionAddImage();
    void actionShowImage(::ui::MyImageView& sender);
    // tag: the entry's index in the emoji list, -1 the delete key.
    void emojiTap(int tag);
    void actionEmoji();
    void tapTableView();

    // ---- Drafts.
    // Keeps what a failed send carried for the next composer of its kind that
    // its author opens. author: the UserID signed in when it was sent (never
    // whoever is signed in when the failure arrives); 0 keeps nothing.
    static void keepDraft(std::uint64_t author, const platform::Value& outItem, PostImageList imageList,
                          std::shared_ptr<::ui::MyImageView> video);
    static bool hasDraft(std::uint64_t type, const platform::Value& message);
    static void clearDrafts();
    // A composed video still to be uploaded: its file is still here. A video
    // already on the server (an edited post's, or a draft's whose upload
    // finished) names the server's addresses instead.
    static bool videoNeedsUpload(const ::ui::MyImageView& video);

    // ---- Callbacks.
    void didSelectedImagesCallback(const std::vector<platform::media::Image>& images) override;
    void didRecordVideoCallback(const ::ui::ImageActionSheetVideoInfo& info) override;
    void didHidePhotoBrowserCallback(const std::vector<::ui::LumoPhotoRef>& photos) override;
    void pickerViewController(::ui::PickerViewController& picker, const platform::Value& selectedItems) override;

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return cellCount_; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
    void textFieldDidBeginEditing(platform::ui::TextField&) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void textViewDidBeginEditing(platform::ui::TextView&) override;
    void textViewDidChange(platform::ui::TextView&) override;
    bool shouldChangeTextInRange(platform::ui::TextView&, platform::ui::TextRange range,
                                 const std::string& replacement) override;

    void viewDidLoad() override;
    const char* className() const override { return "ReplyViewController"; }

private:
    struct Draft {
        platform::Value outItem;
        PostImageList images;
        std::shared_ptr<::ui::MyImageView> video;
    };
    // Account (the signed-in UserID), composer type, record id.
    using DraftKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;
    static std::map<DraftKey, Draft>& drafts();
    static DraftKey draftKey(std::uint64_t account, std::uint64_t type, const platform::Value& message);

    void buildRows();
    void buildEmojiBoard();
    void initContent();
    void restoreDraft();
    std::shared_ptr<::ui::MyImageView> addImageView(std::shared_ptr<::ui::MyImageView> view);
    void layoutImages(platform::ui::View& cell);
    void updatePlaceholder();
    void hidePicker();
    void showClassNames();
    void keyBoardWillShow(const platform::Value& userInfo);
    void keyBoardWillHide();
    void leave();
    double contentRowHeight() const;

    std::uint64_t type_;
    platform::Value message_;
    platform::Value outItem_ = platform::Value::dictionary();
    std::weak_ptr<ReplyViewControllerDelegate> delegate_;
    int cellCount_ = 1;
    int maxCount_ = kMaxPictures;
    int imageLineNum_ = 4;
    double imageBtnWidth_ = 60;
    bool titleActive_ = false;
    platform::Value classList_ = platform::Value::array();
    std::string removedImageIDs_;
    bool hasRemoved_ = false;
    std::vector<std::shared_ptr<::ui::MyImageView>> imageBtnList_;

    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::TextField> tfTitle_;
    std::shared_ptr<platform::ui::Button> tfTitleQuickly_, lblClassQuickly_, btnAddImage_;
    std::shared_ptr<platform::ui::Label> lblClass_, placeholder_;
    std::shared_ptr<platform::ui::TextView> tvContent_;
    std::shared_ptr<::ui::PickerViewController> picker_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<::ui::ImageActionSheet> sheet_;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::shared_ptr<platform::ui::View> emojiBar_, barLine_, emojiContainerView_;
    std::shared_ptr<platform::ui::Button> btnEmoji_;
    std::shared_ptr<platform::ui::ImageView> emojiBg_;
    std::shared_ptr<platform::ui::ScrollView> emojiBoard_;
    std::shared_ptr<platform::ui::PageControl> emojiPageControl_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> emojiKeys_;
    platform::Value emojiData_ = platform::Value::array();
    std::vector<platform::media::Image> emojiBuffer_;
};

}  // namespace messages
