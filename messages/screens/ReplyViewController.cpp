/*
 * Composes a new post, a post edit, a comment, a reply to a comment or a comment edit, and hands
 * the result to a delegate when sent. viewDidLoad builds the shared row views, a table that hosts
 * them, an optional user-group picker, an emoji bar with a sliding emoji board, and then fills the
 * form from the server record and from any saved draft. Picture and video tiles live in
 * imageBtnList_; layoutImages arranges them inside the content cell, and the photo browser and
 * picker callbacks add or remove them. Drafts sit in a static map keyed by account, type and
 * PostID. restoreDraft consumes a draft when the screen loads, and every draft is dropped on
 * sign-out. sendReply fills outItem_, splits the tiles into JPEG data and at most one video view,
 * calls sendPostCallback, then removes this screen from the navigation stack.
 */
#include "messages/screens/ReplyViewController.h"

#include <charconv>
#include <filesystem>

#include "chat/ChatFiles.h"
#include "chat/screens/EmojiKeyLayout.h"
#include "chat/screens/EmojiList.h"
#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "messages/MessageRecords.h"
#include "messages/PostPictures.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/LumoPhoto.h"
#include "ui/MyImageView.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;

namespace {

// Height of the title row and the class row; the content row is sized by contentRowHeight instead.
constexpr double kRowHeight = 44;
constexpr double kEmojiBarHeight = 36;
// Full height of the emoji board container, which includes the 36-point strip at its foot that
// holds the page control.
constexpr double kBoardHeight = 216;
// Spacing between picture tiles, both across a line and between lines.
constexpr double kGap = 8;
const pui::Color kTextColor = pui::Color::fromWhite(45.0 / 255);

// Navigation title for each composer type. Any value outside the five cases gets an empty title,
// although initWithType already refuses types above EditComment.
const char* titleOf(std::uint64_t type) {
    switch (type) {
        case 0:
            return "发新帖";
        case 1:
            return "编辑帖子";
        case 2:
            return "评论帖子";
        case 3:
            return "回复评论";
        case 4:
            return "编辑评论";
    }
    return "";
}

// IDs may arrive as strings or as numbers, so both become text before they are compared or joined.
// For example, the number 42 becomes "42". Any other kind of value gives an empty string.
std::string idText(const Value& v) {
    if (v.isString()) return v.string();
    if (v.isNumber()) return std::to_string(v.uint64Value());
    return {};
}

// A video whose file was made for this composer alone (the HD recorder's copy,
// an album video's export). Whoever holds the view may still send the file:
// the composer, a send on its way, a draft after a failure. Once none does (the
// post sent or failed for good, the video removed, the composer or its draft
// given up, a sign-out) the file goes with the view.
class OwnVideoView final : public ::ui::MyImageView {
public:
    // Starts with an empty frame and the SmallVideo kind, exactly as a recorded video tile made
    // through MyImageView::create would.
    explicit OwnVideoView(std::string path) : MyImageView({}, SmallVideo), path_(std::move(path)) {}
    // Because removal happens here, the file lasts as long as the last shared_ptr to the view,
    // whether that is the tile list, a draft or a pending send.
    ~OwnVideoView() override { chat::ChatFiles::removeTemporaryFile(path_); }

private:
    std::string path_;
};

}  // namespace

// ---- Drafts.

std::map<ReplyViewController::DraftKey, ReplyViewController::Draft>& ReplyViewController::drafts() {
    // Created on first use and kept for the life of the process; every draft function reaches the
    // map only through this accessor.
    static std::map<DraftKey, Draft> store;
    static bool observing = false;
    // The logout observer is registered once, on the first access. Clearing the map releases the
    // draft video views, so their own files are deleted as well.
    if (!observing) {
        observing = true;
        platform::NotificationCenter::defaultCenter().addObserver(
            app::LoginViewControllerLogoutNotification, [](const platform::Notification&) { drafts().clear(); });
    }
    return store;
}

// A new post's outItem carries no Message, so for a new post this third part is empty when the
// message is not a dictionary.
ReplyViewController::DraftKey ReplyViewController::draftKey(std::uint64_t account, std::uint64_t type,
                                                            const Value& message) {
    // By the record's PostID (a review's is its own): an edit's draft never
    // opens on another record.
    return {account, type, message.isDictionary() ? idText(message.get("PostID")) : std::string()};
}

void ReplyViewController::keepDraft(std::uint64_t author, const Value& outItem, PostImageList imageList,
                                    std::shared_ptr<::ui::MyImageView> video) {
    // Account 0 is treated as nobody signed in, so no draft is kept for it.
    if (author == 0) return;
    const std::uint64_t type = outItem.get("Type").uint64Value();
    // The key is built from the outItem's Message. The constructor copied message_ into that
    // Message, so this key matches the one restoreDraft builds from message_. A second draft under
    // the same key replaces the first, and the replaced draft's video view is released.
    drafts()[draftKey(author, type, outItem.get("Message"))] = {outItem, std::move(imageList), std::move(video)};
}

bool ReplyViewController::hasDraft(std::uint64_t type, const Value& message) {
    return drafts().count(draftKey(signedInUserID(), type, message)) != 0;
}

void ReplyViewController::clearDrafts() { drafts().clear(); }

// A tile needs uploading only when its playable URL uses the file scheme and its path names an
// existing regular file. A missing file, or one that cannot be checked, gives false through the
// error_code overload rather than an exception.
bool ReplyViewController::videoNeedsUpload(const ::ui::MyImageView& video) {
    // Only the app's own file: a path read from a peer's VideoInfo plays from
    // the server, never as a file here.
    const std::string& path = video.videoUrl();
    if (!video.playableUrl().starts_with("file://")) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// ---- Creation.

std::shared_ptr<ReplyViewController> ReplyViewController::initWithType(std::uint64_t type, Value message) {
    // Rejects type numbers beyond the last kind of composer.
    if (type > EditComment) return nullptr;
    // Every kind except a new post edits or answers an existing record, so it needs that record as
    // a dictionary.
    if (type != NewPost && !message.isDictionary()) return nullptr;
    return std::make_shared<ReplyViewController>(type, std::move(message));
}

ReplyViewController::ReplyViewController(std::uint64_t type, Value message)
    : type_(type), message_(std::move(message)) {
    setTitle(titleOf(type_));
    // Post types show title, class and content rows; comment types show only the content row.
    cellCount_ = type_ <= EditPost ? 3 : 1;
    outItem_.set("Type", Value(type_));
    // The record travels inside the outgoing item, and keepDraft later reads it from there to
    // rebuild the draft key.
    if (type_ != NewPost) outItem_.set("Message", message_);
}

// Removes every observer registered with this controller as owner, including the two keyboard
// observers added in viewDidLoad.
ReplyViewController::~ReplyViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void ReplyViewController::viewDidLoad() {
    auto v = view();
    const double width = v->bounds().size.width;
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    v->setBackgroundColor(pui::Color::white());
    // Buttons, gestures and observers capture this weak pointer rather than the controller itself,
    // so the screen does not keep itself alive.
    std::weak_ptr<ReplyViewController> weak = weakSelf<ReplyViewController>();
    navigationItem().setRightBarButtonItem(pui::BarButtonItem::withTitle(
        "发送", pui::BarButtonItemStyle::Plain, platform::bindWeak(weak, &ReplyViewController::sendReply)));

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        weak, pui::kKeyboardWillShowNotification,
        platform::bindWeak(
            weak, [](ReplyViewController& s, const platform::Notification& n) { s.keyBoardWillShow(n.userInfo); }),
        nullptr);
    center.addObserver(
        weak, pui::kKeyboardWillHideNotification,
        platform::bindWeak(weak, [](ReplyViewController& s, const platform::Notification&) { s.keyBoardWillHide(); }),
        nullptr);

    // The rows' views exist before the table first asks for its cells.
    buildRows();
    // The table fills the whole view and stretches with it.
    tableView_ = pui::TableView::create({0, 0, width, v->bounds().size.height});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    tableView_->setScrollEnabled(true);
    v->addSubview(tableView_);

    imageLineNum_ = ::ui::deviceIdiomIsPhone() ? 4 : 8;
    // Tile width fills the table width minus 15-point margins on both sides and the gaps. For
    // example, a 375-point table with 4 tiles per line gives (375 - 30 - 24) / 4 = 80.25.
    imageBtnWidth_ = (tableView_->frame().width() - 30 - kGap * (imageLineNum_ - 1)) / imageLineNum_;

    switch (type_) {
        case NewPost:
        case EditPost: {
            // Only the user groups the signed-in user manages can be chosen as classes.
            const Value groups = app::arrayForKey(app::SharedManager::manager().values(), "ManageUserGroups");
            if (type_ == NewPost)
                picker_ =
                    ::ui::PickerViewController::initWithItems(groups, "UserGroupID", "Name", Value::array(), true);
            else {
                tfTitle_->setText(app::stringForKey(message_, "Title"));
                picker_ = ::ui::PickerViewController::initWithItemsAndSelectedItems(
                    groups, "UserGroupID", "Name", app::arrayForKey(message_, "UserGroups"), true);
            }
            // Picker creation can fail; without a picker the class arrow does nothing.
            if (picker_) {
                picker_->setDelegate(weak);
                addChildViewController(picker_);
                picker_->view()->setFrame(type_ == NewPost ? platform::Rect{0, 86, width, 280}
                                                           : platform::Rect{0, 150, width, 192});
                // The picker stays hidden until the class arrow toggles it.
                picker_->view()->setHidden(true);
                v->addSubview(picker_->view());
            }
            // Loads the record's text, pictures or video into the form.
            initContent();
            break;
        }
        case Comment:
            tfTitle_->setText("Re");
            break;
        case Reply: {
            tfTitle_->setText("Re");
            const Value user = app::dictionaryForKey(message_, "User");
            // Pre-fills a quote of the commenter's name and text. The leading " // @" keeps the
            // answer apart once the cursor is placed at 0 below.
            tvContent_->setText(" // @" + app::stringForKey(user, "DisplayName") + "：" +
                                app::stringForKey(message_, "Content") + " ");
            updatePlaceholder();
            break;
        }
        case EditComment:
            tfTitle_->setText("Re");
            initContent();
            break;
    }
    // Runs after the server content is loaded, so a saved draft overrides it.
    restoreDraft();

    hud_ = ::ui::ProgressHud::initWithView(v, {}, false);
    sheet_ = ::ui::ImageActionSheet::initWithTitle(
        std::nullopt, std::static_pointer_cast<ReplyViewController>(shared_from_this()), 2);
    sheet_->setViewController(weak);

    // The emoji bar rests 36 points above the bottom; the board opens under it.
    const double h = v->bounds().size.height;
    // Sits at the bottom and stays hidden until the content view starts editing and the keyboard
    // places it.
    emojiBar_ = pui::View::create({0, h - kEmojiBarHeight, width, kEmojiBarHeight});
    emojiBar_->setBackgroundColor(pui::Color::rgb255(244, 244, 246));
    barLine_ = pui::View::create({0, 0, width, 0.5});
    barLine_->setBackgroundColor(pui::Color::rgb255(200, 200, 206));
    emojiBar_->addSubview(barLine_);
    // This button's tag serves as the board state: 1 while the emoji board is open, 0 otherwise.
    btnEmoji_ = pui::Button::create({width - 40, 2, 32, 32});
    btnEmoji_->setImage(Image::named("chat_bottom_smile_nor.png"));
    btnEmoji_->addTarget(
        this, pui::ControlEvent::TouchUpInside,
        platform::bindWeak(weak, [](ReplyViewController& s, pui::Control&, pui::ControlEvent) { s.actionEmoji(); }));
    emojiBar_->addSubview(btnEmoji_);
    emojiBar_->setHidden(true);
    v->addSubview(emojiBar_);

    // Pinned to the bottom and hidden until actionEmoji slides it in.
    emojiContainerView_ = pui::View::create({0, h - kBoardHeight, width, kBoardHeight});
    emojiBg_ = pui::ImageView::create({0, 0, width, kBoardHeight});
    emojiBg_->setImage(Image::named("smile_keyboard_bg.png").resizable({2, 2, 2, 2}));
    emojiContainerView_->addSubview(emojiBg_);
    // Shorter than the container by 36 points, leaving room for the page control placed at
    // kBoardHeight - 36.
    emojiBoard_ = pui::ScrollView::create({0, 0, width, kBoardHeight - 36});
    emojiBoard_->setShowsHorizontalScrollIndicator(false);
    emojiBoard_->setShowsVerticalScrollIndicator(false);
    emojiBoard_->setPagingEnabled(true);
    // The controller also receives this board's scroll events; scrollViewDidScroll tells the two
    // scroll views apart by address.
    emojiBoard_->setDelegate(std::static_pointer_cast<pui::TableViewDelegate>(
        std::static_pointer_cast<ReplyViewController>(shared_from_this())));
    emojiContainerView_->addSubview(emojiBoard_);
    emojiPageControl_ = pui::PageControl::create({0, kBoardHeight - 36, width, 20});
    emojiPageControl_->setUserInteractionEnabled(false);
    emojiContainerView_->addSubview(emojiPageControl_);
    emojiContainerView_->setHidden(true);
    v->addSubview(emojiContainerView_);

    // A tap anywhere on the table closes the keyboard and the picker.
    tableView_->addGestureRecognizer(pui::TapGestureRecognizer::create(
        platform::bindWeak(weak, [](ReplyViewController& s, pui::GestureRecognizer&) { s.tapTableView(); })));
    // Needs emojiBoard_ and emojiPageControl_, which are created just above.
    buildEmojiBoard();
    if (type_ == Reply) {
        // The answer starts before the quote, with the keyboard open.
        tvContent_->setSelectedRange({0, 0});
        tvContent_->becomeFirstResponder();
    }
}

// Creates the long-lived row views once. cellForRowAtIndexPath later moves them into whichever
// cell the table asks for.
void ReplyViewController::buildRows() {
    const double width = view()->bounds().size.width;
    std::weak_ptr<ReplyViewController> weak = weakSelf<ReplyViewController>();
    // Each arrow is a 44-point button at the right edge, 49 points in from the width, and it calls
    // the given member through the weak pointer.
    auto arrow = [&](void (ReplyViewController::*action)()) {
        auto b = pui::Button::create({width - 59 + 10, 0, 44, 44});
        b->setImage(Image::named("向右"));
        b->addTarget(this, pui::ControlEvent::TouchUpInside,
                     platform::bindWeak(
                         weak, [action](ReplyViewController& s, pui::Control&, pui::ControlEvent) { (s.*action)(); }));
        return b;
    };
    tfTitle_ = pui::TextField::create({15, 0, width - 74, kRowHeight});
    tfTitle_->setPlaceholder("标题");
    tfTitle_->setFont(pui::Font::systemFont(17));
    tfTitle_->setTextColor(kTextColor);
    tfTitle_->setClearButtonMode(pui::TextFieldViewMode::WhileEditing);
    tfTitle_->setReturnKeyType(pui::ReturnKeyType::Done);
    tfTitle_->setDelegate(weak);
    tfTitleQuickly_ = arrow(&ReplyViewController::actionTitleQuickly);

    lblClass_ = pui::Label::create({15, 0, width - 74, kRowHeight});
    // The class label shows the missing-class text until a class is chosen.
    lblClass_->setText(kClassMissing);
    lblClass_->setTextColor(kTextColor);
    lblClass_->setFont(pui::Font::systemFont(17));
    lblClassQuickly_ = arrow(&ReplyViewController::actionClassQuickly);

    tvContent_ = pui::TextView::create({11, 5, width - 30, 80});
    tvContent_->setFont(pui::Font::systemFont(17));
    tvContent_->setTextColor(kTextColor);
    tvContent_->setReturnKeyType(pui::ReturnKeyType::Done);
    tvContent_->setDelegate(std::static_pointer_cast<pui::TextViewDelegate>(
        std::static_pointer_cast<ReplyViewController>(shared_from_this())));
    // The placeholder sits inside the text view; updatePlaceholder hides it whenever there is
    // text.
    placeholder_ = pui::Label::create({4, 7, 90, 20});
    placeholder_->setText("说点什么...");
    placeholder_->setTextColor(pui::Color::rgb255(200, 200, 206));
    placeholder_->setFont(pui::Font::systemFont(17));
    tvContent_->addSubview(placeholder_);

    // Created without a frame; layoutImages places it in the next free tile slot.
    btnAddImage_ = pui::Button::create();
    btnAddImage_->setImage(Image::named("添加图片.png"));
    btnAddImage_->addTarget(
        this, pui::ControlEvent::TouchUpInside,
        platform::bindWeak(weak, [](ReplyViewController& s, pui::Control&, pui::ControlEvent) { s.actionAddImage(); }));
}

// A record with VideoInfo gets a single video tile and a limit of one, and its Images are ignored.
// Otherwise each server picture gets a tile that carries its PostImageID and URL. A non-empty
// imagePath is what later marks a tile as already on the server.
void ReplyViewController::initContent() {
    tvContent_->setText(app::stringForKey(message_, "Content"));
    updatePlaceholder();
    const std::string videoInfo = app::stringForKey(message_, "VideoInfo");
    if (!videoInfo.empty()) {
        maxCount_ = 1;
        auto video = ::ui::MyImageView::create({}, ::ui::MyImageView::SmallVideo);
        video->setVideoInfo(videoInfo);
        video->showThumbImage();
        addImageView(video);
        return;
    }
    maxCount_ = kMaxPictures;
    const Value images = app::arrayForKey(message_, "Images");
    for (std::size_t i = 0; i < images.count(); ++i) {
        const Value entry = images.at(i);
        auto picture = ::ui::MyImageView::create({}, ::ui::MyImageView::Picture);
        picture->setImageViewID(entry.get("PostImageID"));
        picture->setImagePath(app::stringForKey(entry, "URL"));
        picture->setThumbUrl(app::stringForKey(entry, "ThumbURL"));
        picture->showThumbImage();
        addImageView(picture);
    }
}

void ReplyViewController::restoreDraft() {
    auto it = drafts().find(draftKey(signedInUserID(), type_, message_));
    if (it == drafts().end()) return;
    // The draft is moved out and erased, so it opens only once. Leaving again requires a fresh
    // keepDraft.
    Draft draft = std::move(it->second);
    drafts().erase(it);
    const Value& item = draft.outItem;
    // Only post types have a title row; the content is restored for every type.
    if (type_ <= EditPost) tfTitle_->setText(app::stringForKey(item, "Title"));
    tvContent_->setText(app::stringForKey(item, "Content"));
    updatePlaceholder();
    if (type_ <= EditPost) {
        // The classes chosen then, where the user still manages them.
        Value keys = Value::array();
        const std::string groupIds = app::stringForKey(item, "UserGroupIDs");
        // The comma list is parsed into numeric IDs and any part that does not parse is skipped.
        // For example, "3,x,7" yields 3 and 7.
        for (const auto& part : platform::strings::split(groupIds, ','))
            if (std::uint64_t id = 0; std::from_chars(part.data(), part.data() + part.size(), id).ec == std::errc())
                keys.append(Value(id));
        // The picker is rebuilt with the draft's IDs preselected, keeping its old frame and its
        // hidden state.
        if (picker_) {
            const Value groups = app::arrayForKey(app::SharedManager::manager().values(), "ManageUserGroups");
            auto frame = picker_->view()->frame();
            picker_->view()->removeFromSuperview();
            picker_->removeFromParentViewController();
            picker_ = ::ui::PickerViewController::initWithItems(groups, "UserGroupID", "Name", keys, true);
            if (picker_) {
                picker_->setDelegate(weakSelf<ReplyViewController>());
                addChildViewController(picker_);
                picker_->view()->setFrame(frame);
                picker_->view()->setHidden(true);
                view()->addSubview(picker_->view());
            }
        }
        // Server pictures the user had removed stay removed.
        const std::string removed = app::stringForKey(item, "RemovedImageIDs");
        if (!removed.empty()) {
            for (const auto& id : platform::strings::split(removed, ',')) {
                // Only server tiles, those with an imagePath, can match an ID. Local pictures have
                // no such ID.
                std::erase_if(imageBtnList_, [&](const std::shared_ptr<::ui::MyImageView>& view) {
                    return !view->imagePath().empty() && idText(view->imageViewID()) == std::string(id);
                });
            }
            // Replaces the removal list with the draft's list, which already includes any removals
            // made earlier.
            removedImageIDs_ = removed;
            hasRemoved_ = true;
        }
        // A draft video replaces every tile, server pictures included, and limits the list to that
        // one tile.
        if (draft.video) {
            imageBtnList_.clear();
            maxCount_ = 1;
            addImageView(draft.video);
        }
        // Stops at the limit and skips bytes that do not decode. With a video restored the limit
        // is already reached, so no pictures are added.
        for (const auto& jpeg : draft.images) {
            if (int(imageBtnList_.size()) >= maxCount_) break;
            const Image image = Image::decode(std::span<const std::uint8_t>(jpeg.data(), jpeg.size()));
            if (!image) continue;
            auto picture = ::ui::MyImageView::create({}, ::ui::MyImageView::Picture);
            picture->setImage(image);
            addImageView(picture);
        }
    }
}

// Each tile opens the photo browser when tapped, through a weak capture. The view is returned so
// callers can keep chaining on it.
std::shared_ptr<::ui::MyImageView> ReplyViewController::addImageView(std::shared_ptr<::ui::MyImageView> view) {
    std::weak_ptr<ReplyViewController> weak = weakSelf<ReplyViewController>();
    view->addTarget(this, [weak](::ui::MyImageView& sender) {
        if (auto s = weak.lock()) s->actionShowImage(sender);
    });
    imageBtnList_.push_back(view);
    return view;
}

// The emoji list provides both the entries, whose Name is inserted as text, and the key images,
// indexed by the same tag.
void ReplyViewController::buildEmojiBoard() {
    chat::EmojiList list = chat::EmojiList::load();
    emojiData_ = list.entries;
    emojiBuffer_ = std::move(list.images);
    const auto m = chat::EmojiBoardMeasures::forDevice();
    // Page count and the slot layout both come from the shared emoji helpers, given the emoji
    // count and the device measures.
    const int pages = chat::emojiPageCount(emojiData_.count(), m);
    const double height = emojiBoard_->frame().height();
    emojiPageControl_->setNumberOfPages(pages);
    // The content is one page width per page, so paging snaps to whole pages.
    emojiBoard_->setContentSize({pages * m.pageWidth, height});
    std::vector<pui::ViewRef> pageViews;
    for (int p = 0; p < pages; ++p) {
        auto page = pui::View::create({p * m.pageWidth, 0, m.pageWidth, height});
        emojiBoard_->addSubview(page);
        pageViews.push_back(page);
    }
    std::weak_ptr<ReplyViewController> weak = weakSelf<ReplyViewController>();
    for (const auto& slot : chat::emojiKeySlots(emojiData_.count(), m)) {
        auto key = pui::ImageView::create();
        key->setUserInteractionEnabled(true);
        const int tag = slot.tag;
        key->addGestureRecognizer(pui::TapGestureRecognizer::create(
            platform::bindWeak(weak, [tag](ReplyViewController& s, pui::GestureRecognizer&) { s.emojiTap(tag); })));
        key->setTag(tag);
        key->setImage(tag == chat::EmojiKeySlot::kDeleteTag ? Image::named("aio_face_delete.png")
                                                            : emojiBuffer_.at(std::size_t(tag)));
        // Slot frames are in board coordinates and are shifted into their page view. For example,
        // x 330 on page 1 with 320-point pages becomes 10.
        key->setFrame(slot.frame.offsetBy(-slot.page * m.pageWidth, 0));
        pageViews.at(std::size_t(slot.page))->addSubview(key);
        emojiKeys_.push_back(key);
    }
}

// ---- Table.

double ReplyViewController::contentRowHeight() const {
    const int n = int(imageBtnList_.size());
    // 100 points cover the text view; each line of tiles adds a tile width plus the gap. The +1
    // also counts the line that holds the add button. For example, 4 tiles, 4 per line and
    // 80.25-point tiles give 88.25 × 2 + 100 = 276.5.
    return (imageBtnWidth_ + kGap) * (n / imageLineNum_ + 1) + 100;
}

std::optional<double> ReplyViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    if (cellCount_ == 3 && ip.row < 2) return kRowHeight;
    return contentRowHeight();
}

std::shared_ptr<pui::TableViewCell> ReplyViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                               pui::IndexPath ip) {
    // Makes a fresh cell on each call. The shared views are detached from any earlier cell before
    // being added to this one.
    auto cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, kCellIdentifier);
    cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setFont(pui::Font::systemFont(17));
    const auto content = cell->contentView();
    if (cellCount_ == 3 && ip.row == 0) {
        tfTitle_->removeFromSuperview();
        tfTitleQuickly_->removeFromSuperview();
        content->addSubview(tfTitle_);
        content->addSubview(tfTitleQuickly_);
    } else if (cellCount_ == 3 && ip.row == 1) {
        lblClass_->removeFromSuperview();
        lblClassQuickly_->removeFromSuperview();
        content->addSubview(lblClass_);
        content->addSubview(lblClassQuickly_);
    } else {
        tvContent_->removeFromSuperview();
        content->addSubview(tvContent_);
        // Comments carry text only, also when the one being edited has pictures.
        if (cellCount_ == 3) layoutImages(*content);
    }
    return cell;
}

// Tiles start at x 15, y 95, below the text view. Each tile's tag is set to its index, which
// actionShowImage uses as the browser's starting photo. After every imageLineNum_-th tile the
// position wraps to the next line.
void ReplyViewController::layoutImages(pui::View& cell) {
    const double w = imageBtnWidth_;
    double x = 15, y = 95;
    for (std::size_t i = 0; i < imageBtnList_.size(); ++i) {
        auto& v = imageBtnList_[i];
        v->removeFromSuperview();
        v->setTag(long(i));
        v->setFrame({x, y, w, w});
        cell.addSubview(v);
        if ((i + 1) % std::size_t(imageLineNum_) != 0) {
            x += w + kGap;
        } else {
            y += w + kGap;
            x = 15;
        }
    }
    btnAddImage_->removeFromSuperview();
    // The add button takes the next free slot, 1 point larger on each side, and only while the
    // list is below maxCount_.
    if (int(imageBtnList_.size()) < maxCount_) {
        btnAddImage_->setFrame({x - 1, y - 1, w + 2.5, w + 2.5});
        cell.addSubview(btnAddImage_);
    }
}

// Selecting any row ends editing and closes the class picker.
void ReplyViewController::didSelectRowAtIndexPath(pui::TableView&, pui::IndexPath) {
    view()->endEditing(true);
    hidePicker();
}

void ReplyViewController::scrollViewWillBeginDragging(pui::ScrollView& scrollView) {
    // Only dragging the table closes the picker; swiping the emoji board does not.
    if (&scrollView == tableView_.get()) hidePicker();
}

void ReplyViewController::scrollViewDidScroll(pui::ScrollView& scrollView) {
    if (&scrollView != emojiBoard_.get()) return;
    const double width = scrollView.frame().width();
    if (width <= 0) return;
    // Rounds the offset to the nearest page. For example, offset 480 on 320-point pages gives
    // floor(160 / 320) + 1 = 1, and offset 100 gives floor(-60 / 320) + 1 = 0.
    emojiPageControl_->setCurrentPage(int(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1);
}

// ---- Editing.

void ReplyViewController::textFieldDidBeginEditing(pui::TextField&) {
    // An open emoji board is closed first, since actionEmoji toggles it. The field tags and
    // titleActive_ record which field is active, and emojiTap writes into that field.
    if (btnEmoji_ && btnEmoji_->tag() == 1) actionEmoji();
    if (emojiBar_) emojiBar_->setHidden(true);
    titleActive_ = true;
    tfTitle_->setTag(1);
    tvContent_->setTag(0);
    hidePicker();
}

bool ReplyViewController::textFieldShouldReturn(pui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ReplyViewController::textViewDidBeginEditing(pui::TextView&) {
    if (btnEmoji_ && btnEmoji_->tag() == 1) actionEmoji();
    if (emojiBar_) emojiBar_->setHidden(false);
    titleActive_ = false;
    tfTitle_->setTag(0);
    tvContent_->setTag(1);
    hidePicker();
}

void ReplyViewController::textViewDidChange(pui::TextView&) { updatePlaceholder(); }

// The return key ends editing instead of inserting a newline. Only a lone "\n" is caught, so
// pasted text containing newlines still passes.
bool ReplyViewController::shouldChangeTextInRange(pui::TextView& textView, pui::TextRange, const std::string& text) {
    if (text == "\n") {
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void ReplyViewController::updatePlaceholder() { placeholder_->setHidden(!tvContent_->text().empty()); }

void ReplyViewController::keyBoardWillShow(const Value& userInfo) {
    // Without a keyboard frame in the notification, or before the bar exists, nothing moves.
    const auto frame = pui::keyboardFrame(userInfo);
    if (!frame || !emojiBar_) return;
    const auto inView = view()->convertRectFrom(*frame, nullptr);
    auto bar = emojiBar_->frame();
    // The bar is placed directly on top of the keyboard, in this view's coordinates.
    bar.origin.y = inView.y() - bar.height();
    emojiBar_->setFrame(bar);
    if (!titleActive_) emojiBar_->setHidden(false);
}

void ReplyViewController::keyBoardWillHide() {
    // While the board is open, the keyboard hide triggered by actionEmoji's endEditing must not
    // move or hide the bar that now sits on the board.
    if (!emojiBar_ || (btnEmoji_ && btnEmoji_->tag() == 1)) return;
    auto bar = emojiBar_->frame();
    bar.origin.y = view()->bounds().size.height - bar.height();
    emojiBar_->setFrame(bar);
    emojiBar_->setHidden(true);
}

void ReplyViewController::actionEmoji() {
    const double h = view()->bounds().size.height;
    auto bar = emojiBar_->frame();
    // Both branches start with the bar back at the bottom.
    bar.origin.y = h - kEmojiBarHeight;
    emojiBar_->setFrame(bar);
    if (btnEmoji_->tag() == 1) {
        btnEmoji_->setTag(0);
        btnEmoji_->setImage(Image::named("chat_bottom_smile_nor.png"));
        emojiContainerView_->setHidden(true);
        // Closing the board brings the keyboard back to the content view, but not to the title
        // field.
        if (!titleActive_) tvContent_->becomeFirstResponder();
        return;
    }
    btnEmoji_->setTag(1);
    btnEmoji_->setImage(Image::named("chat_bottom_keyboard_nor.png"));
    // Ends editing so the keyboard goes down before the board is shown.
    view()->endEditing(true);
    emojiContainerView_->setHidden(false);
    emojiBar_->setHidden(false);
    auto place = emojiContainerView_->frame();
    place.origin.y = h - place.height();
    // The board starts one full height below its resting place and slides up over 0.25 seconds,
    // with the bar riding on its top edge. The animation block captures the views, not the
    // controller.
    auto start = place;
    start.origin.y += place.height();
    emojiContainerView_->setFrame(start);
    auto container = emojiContainerView_;
    auto barView = emojiBar_;
    pui::animate(0.25, [container, barView, place] {
        container->setFrame(place);
        auto f = barView->frame();
        f.origin.y = place.y() - f.height();
        barView->setFrame(f);
    });
}

void ReplyViewController::emojiTap(int tag) {
    if (tag != chat::EmojiKeySlot::kDeleteTag) {
        // Tags outside the emoji list are ignored.
        if (tag < 0 || std::size_t(tag) >= emojiData_.count()) return;
        const std::string name = app::stringForKey(emojiData_.at(std::size_t(tag)), "Name");
        if (titleActive_) {
            // In the title, the emoji text is always appended at the end, not at the cursor.
            tfTitle_->setText(tfTitle_->text() + "/" + name);
            return;
        }
        // Inserted at the cursor, which the platform counts in UTF-16 units.
        const std::u16string text = platform::text::toUtf16(tvContent_->text());
        const std::size_t at = std::min(tvContent_->selectedRange().location, text.size());
        const std::u16string inserted = platform::text::toUtf16("/" + name);
        // For example, text "ab" with the cursor at 1 and the name "smile" becomes "a/smileb",
        // with the cursor at 1 + 6 = 7. A cursor beyond the text is clamped to its end.
        tvContent_->setText(platform::text::fromUtf16(text.substr(0, at) + inserted + text.substr(at)));
        tvContent_->setSelectedRange({at + inserted.size(), 0});
        updatePlaceholder();
        return;
    }
    // The delete helper is given only the entries, since the names are what it needs to recognise
    // an emoji at the end of the text.
    chat::EmojiList list;
    list.entries = emojiData_;
    if (titleActive_) {
        tfTitle_->setText(chat::textByDeletingLastEmoji(tfTitle_->text(), list));
    } else {
        tvContent_->setText(chat::textByDeletingLastEmoji(tvContent_->text(), list));
        updatePlaceholder();
    }
}

void ReplyViewController::tapTableView() {
    hidePicker();
    view()->endEditing(true);
}

// ---- Title tags and classes.

void ReplyViewController::actionTitleQuickly() {
    // The sheet is created on the first tap and reused afterwards.
    if (!actionSheet_) {
        actionSheet_ =
            pui::ActionSheet::create(std::nullopt, {}, "取消", std::nullopt, {"通知", "作业", "开心", "菜谱"});
        std::weak_ptr<ReplyViewController> weak = weakSelf<ReplyViewController>();
        actionSheet_->onClickedButton = [weak](pui::ActionSheet& sheet, long index) {
            auto s = weak.lock();
            // Ignores cancel, a missing controller and any out-of-range index.
            if (!s || index == sheet.cancelButtonIndex() || index < 0 || index >= sheet.numberOfButtons()) return;
            // Prefixes the chosen tag in brackets. For example, choosing X turns the title "Hello"
            // into "[X]Hello".
            s->tfTitle_->setText("[" + sheet.buttonTitleAtIndex(index) + "]" + s->tfTitle_->text());
        };
    }
    actionSheet_->showInView(view());
}

void ReplyViewController::actionClassQuickly() {
    if (!picker_) return;
    picker_->view()->setHidden(!picker_->view()->isHidden());
}

void ReplyViewController::hidePicker() {
    // The isViewLoaded check avoids loading the picker's view only to hide it.
    if (picker_ && picker_->isViewLoaded()) picker_->view()->setHidden(true);
}

void ReplyViewController::pickerViewController(::ui::PickerViewController&, const Value& selectedItems) {
    // A selection that is not an array is treated as no classes at all.
    classList_ = selectedItems.isArray() ? selectedItems : Value::array();
    showClassNames();
}

void ReplyViewController::showClassNames() {
    if (!lblClass_) return;
    std::string names;
    for (std::size_t i = 0; i < classList_.count(); ++i) names += app::stringForKey(classList_.at(i), "Name") + " ";
    // Names are joined with a trailing space; an empty selection falls back to the missing-class
    // text.
    lblClass_->setText(names.empty() ? std::string(kClassMissing) : names);
}

// ---- Pictures and video.

void ReplyViewController::actionAddImage() {
    view()->endEditing(true);
    sheet_->showActionSheet();
}

void ReplyViewController::didSelectedImagesCallback(const std::vector<Image>& images) {
    // Picking pictures restores the picture limit. Pictures beyond kMaxPictures are dropped.
    maxCount_ = kMaxPictures;
    for (const auto& image : images) {
        if (int(imageBtnList_.size()) >= kMaxPictures) break;
        // A picture that did not decode has nothing to show or send.
        if (!image) continue;
        auto picture = ::ui::MyImageView::create({}, ::ui::MyImageView::Picture);
        picture->setImage(image);
        addImageView(picture);
    }
    tableView_->reloadData();
}

void ReplyViewController::didRecordVideoCallback(const ::ui::ImageActionSheetVideoInfo& info) {
    // A video cannot join existing tiles. The user is told, and the copy made for the video is
    // deleted at once.
    if (!imageBtnList_.empty()) {
        hud_->showMsgThenHide(kPictureAndVideo);
        // Nothing will carry the copy made for it.
        if (info.videoPathIsCopy) chat::ChatFiles::removeTemporaryFile(info.videoPath);
        return;
    }
    maxCount_ = 1;
    // Only a copy made for this composer is tied to the view's lifetime; any other path is left
    // alone.
    auto video = info.videoPathIsCopy ? std::make_shared<OwnVideoView>(info.videoPath)
                                      : ::ui::MyImageView::create({}, ::ui::MyImageView::SmallVideo);
    if (info.thumbImage) video->setImage(*info.thumbImage);
    video->setVideoRotation(std::int64_t(info.rotationDegress));
    video->setVideoDuration(std::int32_t(info.videoDuration));
    video->setVideoUrl(info.videoPath);
    std::error_code ec;
    const auto size = std::filesystem::file_size(info.videoPath, ec);
    // The size falls back to 0 when the file cannot be measured.
    video->setVideoSize(ec ? 0 : std::int64_t(size));
    addImageView(video);
    tableView_->reloadData();
}

void ReplyViewController::actionShowImage(::ui::MyImageView& sender) {
    std::vector<::ui::LumoPhotoRef> photos;
    for (const auto& v : imageBtnList_) {
        auto photo = ::ui::LumoPhoto::create();
        // Server pictures open by URL, with relative paths prefixed by the server base; local
        // pictures open from their image.
        if (!v->imagePath().empty()) {
            const std::string& path = v->imagePath();
            photo->setUrl(path.starts_with("http") ? path : app::AppServerBase() + path);
        } else {
            photo->setImage(v->image());
        }
        photo->setSrcImageView(v);
        // Every photo starts selected; deselecting one in the browser marks it for removal when
        // the browser closes.
        photo->setSelected(true);
        photos.push_back(photo);
    }
    auto browser = ::ui::LumoPhotoBrowser::create();
    browser->setDelegate(weakSelf<ReplyViewController>());
    browser->setType(1);
    browser->setPhotos(std::move(photos));
    // The tag comes from layoutImages; a negative tag falls back to the first photo.
    browser->setCurrentPhotoIndex(std::size_t(std::max<long>(0, sender.tag())));
    browser->show();
}

void ReplyViewController::didHidePhotoBrowserCallback(const std::vector<::ui::LumoPhotoRef>& photos) {
    std::vector<std::shared_ptr<::ui::MyImageView>> kept;
    for (std::size_t i = 0; i < imageBtnList_.size(); ++i) {
        auto& v = imageBtnList_[i];
        // A tile with no matching photo entry counts as deselected and is removed.
        const bool selected = i < photos.size() && photos[i] && photos[i]->selected();
        if (selected) {
            kept.push_back(v);
            continue;
        }
        v->removeFromSuperview();
        if (!v->imagePath().empty()) {
            // IDs of removed server pictures are collected as a comma list. hasRemoved_ prevents a
            // leading comma; for example, removing 12 and then 15 gives "12,15".
            removedImageIDs_ += (hasRemoved_ ? "," : "") + idText(v->imageViewID());
            hasRemoved_ = true;
        }
    }
    imageBtnList_ = std::move(kept);
    // An empty list goes back to the picture limit, so pictures can follow a removed video.
    if (imageBtnList_.empty()) maxCount_ = kMaxPictures;
    tableView_->reloadData();
}

// ---- Sending.

void ReplyViewController::sendReply() {
    // Only a new post requires a title and at least one class; the other types send without these
    // checks.
    if (type_ == NewPost) {
        if (tfTitle_->text().empty()) {
            hud_->showMsgThenHide(kTitleMissing);
            tfTitle_->becomeFirstResponder();
            return;
        }
        if (classList_.count() == 0) {
            hud_->showMsgThenHide(kClassMissing);
            return;
        }
    }
    // Without a live delegate nothing is built or sent, but the screen still leaves.
    if (auto delegate = delegate_.lock()) {
        outItem_.set("Title", Value(tfTitle_->text()));
        outItem_.set("Content", Value(tvContent_->text()));
        std::string ids;
        for (std::size_t i = 0; i < classList_.count(); ++i) {
            if (i) ids += ",";
            ids += idText(classList_.at(i).get("UserGroupID"));
        }
        // Class IDs are joined with commas, for example "3,7"; with no classes the value is empty.
        outItem_.set("UserGroupIDs", Value(ids));
        if (hasRemoved_) outItem_.set("RemovedImageIDs", Value(removedImageIDs_));
        PostImageList imageList;
        std::shared_ptr<::ui::MyImageView> video;
        for (const auto& v : imageBtnList_) {
            // Server tiles are skipped because their files already exist on the server; their
            // removals travel in RemovedImageIDs.
            if (!v->imagePath().empty()) continue;
            if (v->type() != ::ui::MyImageView::Picture) {
                video = v;
                continue;
            }
            auto jpeg = postPictureJpeg(v->image());
            // A picture whose JPEG comes out empty is dropped from the send.
            if (!jpeg.empty()) imageList.push_back(std::move(jpeg));
        }
        delegate->sendPostCallback(outItem_, imageList, video);
    }
    leave();
}

// Does nothing when the screen is not inside a navigation controller.
void ReplyViewController::leave() {
    auto nav = navigationController();
    if (!nav) return;
    // Only this screen leaves, also when another was pushed above it meanwhile.
    if (nav->topViewController().get() == this) {
        nav->popViewControllerAnimated(true);
        return;
    }
    // When another screen is on top, this one is taken out of the stack without animation, and the
    // screen above stays visible.
    auto stack = nav->viewControllers();
    std::erase_if(stack, [this](const pui::ViewControllerRef& c) { return c.get() == this; });
    nav->setViewControllers(std::move(stack));
}

}  // namespace messages
