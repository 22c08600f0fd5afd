// The walk's discover tab: its type grid; the forum board, the school's forum
// and a post.

#include "app/host/WalkInternal.h"

namespace host::walk {

// The forum: a board of each catalog type opens from its scene; the class
// board, the school board and a post page with its comments are pictured.
void Walker::forumSteps() {
    // Each board is pushed onto the front navigation and popped back to its root before the next
    // one opens, so the board on top is always the one just opened; the walk waits on the manual
    // clock, so each 5 s wait passes only as ticks advance it.
    auto nav = frontNavigation();
    auto main = pui::Storyboard::storyboardWithName("Main");
    if (!nav || !main) {
        note("15-forum-board", "forum board", "skipped: no front navigation");
        return;
    }
    // Going back to the root first means the boards sit directly on it; advance(1) lets the pop
    // take effect on the manual clock.
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    // The class chooser lists the shared contacts tree's classes, loaded as the
    // contacts screen loads it.
    auto tree = app::AddressView::instance();
    // The contacts tree is a shared instance: its load starts only when it is not yet loaded, and
    // the wait allows it up to 5 s. If it never loads, the boards still open.
    if (!tree->isInit()) {
        tree->getContacts();
        waitTicking([&] { return tree->isInit(); }, 5);
    }
    // Builds a board from the "Main" storyboard and gives it a catalog name and TypeID. It pushes
    // the board without animation and waits up to 5 s for its first load with the progress hud
    // gone. It returns null only when the controller is not a BBSViewController, so callers also
    // check firstLoadDone.
    auto open = [&](std::int64_t type, const char* name) -> std::shared_ptr<posts::BBSViewController> {
        auto board = std::dynamic_pointer_cast<posts::BBSViewController>(
            main->instantiateViewControllerWithIdentifier("BBSViewController"));
        if (!board) return nullptr;
        board->setItem(
            platform::Value::dictionary({{"CatalogName", platform::Value(name)}, {"TypeID", platform::Value(type)}}));
        nav->pushViewController(board, false);
        waitTicking([&] { return board->firstLoadDone() && !board->hud()->isShowing(); }, 5);
        return board;
    };
    const std::pair<std::int64_t, const char*> others[] = {
        {0, "综合论坛"}, {2, "家长论坛"}, {5, "开放论坛"}, {6, "教师论坛"}, {100, "活动论坛"}};
    // These types are only noted with their post counts, not pictured; a board that did not load
    // is listed as skipped and the loop goes on.
    for (const auto& [type, name] : others) {
        auto board = open(type, name);
        note("15-forum-type-" + std::to_string(type), std::string("forum board of type ") + std::to_string(type),
             board && board->firstLoadDone() ? "opened with " + std::to_string(board->infoList().count()) + " posts"
                                             : "skipped: the board did not load");
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }
    auto school = open(1, "学校论坛");
    step("15a-forum-school", "forum: the school board", [&] { return school && school->firstLoadDone(); });
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    // The class board is opened last and left on the stack, so its rows can be tapped below.
    auto board = open(3, "班级论坛");
    step("15-forum-board", "forum: the class board with its class chooser",
         [&] { return board && board->firstLoadDone(); });
    if (!board) return;
    // row ends as the index of the last post with that title. For example, with three posts and
    // the match at index 1, row is 1 and the tap goes to {0, 1}. A row of -1 means no match.
    int row = -1;
    for (std::size_t i = 0; i < board->infoList().count(); ++i)
        if (app::stringForKey(board->infoList().at(i), "PostTitle") == "春游照片") row = int(i);
    if (row < 0) {
        note("15b-forum-post", "forum post page", "skipped: no post with pictures and comments");
        return;
    }
    // The row is selected directly, and advance(1) lets the push land before topViewController is
    // read.
    board->didSelectRowAtIndexPath(*board->tableView(), {0, row});
    driver_->advance(1);
    auto page = std::dynamic_pointer_cast<posts::ContentViewController>(nav->topViewController());
    if (page) waitTicking([&] { return page->isInit() && !page->hud()->isShowing(); }, 5);
    step("15b-forum-post", "forum: a post with pictures and its comments", [&] { return page && page->isInit(); });
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
}

void Walker::discoverTabSteps() {
    auto find = frontRoot<app::FindViewController>();
    if (!find) {
        note("05a-discover-types", "discover tab: the type grid", "skipped: no discover tab");
        return;
    }
    find->actionFindAll();
    // The step counts only when the collection view is shown and the grid holds at least one live
    // type.
    step("05a-discover-types", "discover tab: the grid of all live types",
         [&] { return !find->collectionView()->isHidden() && find->grid()->liveTypeList().count() > 0; });
    find->actionFindAll();
}

}  // namespace host::walk
