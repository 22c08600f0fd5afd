// GL views as the video players use them: a YUV program drawn from the view's draw
// hook, redrawn only on display(), its picture read back into the view tree so the
// renderer shows it; two players at once; both players' blanking. These need
// Mesa's EGL: without a context they fail, never skip.

#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../media/yuv_video_support.h"
#include "platform/media/GLContext.h"
#include "platform/media/YuvProgram.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

extern char** environ;

using namespace platform;
using namespace platform::ui;
using media::YuvProgram;

namespace {

// A PNG read back by libpng itself, as 0xAARRGGBB words.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
};

Picture render(View& root) {
    const std::vector<std::uint8_t> bytes = renderPNG(root);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    Picture pic;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return pic;
    img.format = PNG_FORMAT_RGBA;
    pic.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgba.data(), 0, nullptr)) return {};
    pic.width = int(img.width);
    pic.height = int(img.height);
    return pic;
}

// A video player's drawing, written as the device player and the engine's player
// write it on top of GLView and YuvProgram.
class Player {
public:
    enum Kind { Device, Engine };
    std::shared_ptr<GLView> view;
    int draws = 0;

    Player(Kind kind, Rect frame) : view(GLView::create(frame)), kind_(kind) {
        view->setBackgroundColor(Color::black());
        EXPECT_TRUE(program_.load(yuvtest::kVertexShader, yuvtest::kFragmentShader)) << program_.errorLog();
        program_.setVertexArrays(yuvtest::kVertices, yuvtest::kTexCoords);
        view->on_draw = [this](GLView&, const Rect&) { drawInRect(); };
    }
    Player(const Player&) = delete;

    void render(const yuvtest::Frame& f) {
        clear_ = false;
        ASSERT_TRUE(program_.upload(f.planes()));
        view->display();
    }
    void clearDisplay() {
        if (kind_ == Engine) {
            clear_ = true;
            view->display();
            return;
        }
        ASSERT_TRUE(view->bindDrawable());
        YuvProgram::clear(0, 0, 0, 0, false);
        ASSERT_TRUE(program_.upload(yuvtest::flatFrame(8, 8, 0, 125, 125).planes()));
        view->present();
    }

private:
    void drawInRect() {
        ++draws;
        YuvProgram::clear(0, 0, 0, 1, kind_ == Device);
        if (clear_) return;
        program_.use();
        if (!program_.prepare()) return;
        program_.loadMatrix(yuvtest::kMatrix);
        program_.drawTriangleStrip();
    }

    Kind kind_;
    YuvProgram program_;
    bool clear_ = false;
};

class GLViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GLView::isGLAvailable())
            << "no OpenGL ES context: " << media::GLContext::failureReason() << " (scripts/setup installs Mesa's EGL)";
    }

    // The worst channel distance from the shader's colours over the view's area of
    // a picture rendered at 2x, sampled every `step` pixels.
    static int worstInView(const Picture& pic, const GLView& view, const yuvtest::Frame& f, int step = 3) {
        const Rect r = view.convertRect(view.bounds(), nullptr);
        const int x0 = int(r.origin.x * 2), y0 = int(r.origin.y * 2);
        const int w = int(r.size.width * 2), h = int(r.size.height * 2);
        int worst = 0;
        for (int j = 0; j < h; j += step)
            for (int i = 0; i < w; i += step)
                worst = std::max(
                    worst, yuvtest::channelDistance(pic.at(x0 + i, y0 + j), yuvtest::shaderColour(f, w, h, i, j)));
        return worst;
    }
};

TEST_F(GLViewTest, DisplayDrawsIntoTheViewsFramebufferAtTwiceItsSize) {
    auto view = GLView::create({0, 0, 50, 30});
    int calls = 0;
    Rect drawnRect;
    view->on_draw = [&](GLView& v, const Rect& rect) {
        ++calls;
        drawnRect = rect;
        YuvProgram::clear(0.2f, 0.4f, 0.6f, 1, true);
    };
    EXPECT_EQ(view->pictureWidth(), 0);
    EXPECT_TRUE(view->snapshot().isNull());
    view->display();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(drawnRect, view->bounds());
    EXPECT_EQ(view->drawableWidth(), 100);
    EXPECT_EQ(view->drawableHeight(), 60);
    ASSERT_EQ(view->pictureWidth(), 100);
    ASSERT_EQ(view->pictureHeight(), 60);
    for (std::uint32_t px : view->picturePixels()) ASSERT_EQ(px, 0xff336699u);
    media::Image shot = view->snapshot();
    EXPECT_EQ(shot.size(), Size(50, 30));
    EXPECT_EQ(shot.pixel(99, 59), 0xff336699u);
}

// The players' display loop is paused: the picture changes on display() only.
TEST_F(GLViewTest, RedrawsOnlyOnDisplayAndKeepsItsPictureBuffer) {
    auto window = Window::create({0, 0, 100, 100});
    Player player(Player::Engine, {10, 10, 80, 45});
    window->addSubview(player.view);
    const yuvtest::Frame red = yuvtest::flatFrame(32, 18, 76, 85, 255);
    const yuvtest::Frame blue = yuvtest::flatFrame(32, 18, 29, 255, 107);
    player.render(red);
    const std::uint32_t* buffer = player.view->picturePixels().data();
    EXPECT_EQ(player.draws, 1);

    player.view->setNeedsDisplay();
    render(*window);
    player.view->setFrame({10, 10, 80, 45});
    EXPECT_EQ(player.draws, 1);

    player.render(blue);
    player.render(red);
    EXPECT_EQ(player.draws, 3);
    EXPECT_EQ(player.view->picturePixels().data(), buffer) << "a new picture buffer for a frame of the same size";
    EXPECT_LE(worstInView(render(*window), *player.view, red), 2);
}

// What the players show reaches every picture of the tree: a window holding a
// player renders the shader's colours where the view is, and the window around it.
TEST_F(GLViewTest, PictureReachesTheRenderer) {
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::white());
    Player player(Player::Device, {20, 100, 160, 90});
    window->addSubview(player.view);
    const yuvtest::Frame f = yuvtest::testFrame(320, 180);
    player.render(f);
    const Picture pic = render(*window);
    ASSERT_EQ(pic.width, 640);
    EXPECT_LE(worstInView(pic, *player.view, f, 1), 2);
    EXPECT_EQ(pic.at(30, 190), 0xffffffffu);   // left of the view
    EXPECT_EQ(pic.at(200, 390), 0xffffffffu);  // below it
}

// The engine's player is a controller whose own view is the GL view.
TEST_F(GLViewTest, AControllersOwnViewShowsThePicture) {
    class VideoController : public ViewController {
    public:
        void loadView() override {
            auto v = GLView::create({0, 0, 120, 90});
            v->setBackgroundColor(Color::black());
            setView(v);
        }
    };
    auto window = Window::create({0, 0, 120, 90});
    auto controller = std::make_shared<VideoController>();
    auto view = std::dynamic_pointer_cast<GLView>(controller->view());
    ASSERT_NE(view, nullptr);
    window->addSubview(view);
    const yuvtest::Frame f = yuvtest::testFrame(64, 48, 3);
    YuvProgram program;
    ASSERT_TRUE(program.load(yuvtest::kVertexShader, yuvtest::kFragmentShader));
    program.setVertexArrays(yuvtest::kVertices, yuvtest::kTexCoords);
    ASSERT_TRUE(program.upload(f.planes()));
    view->on_draw = [&](GLView&, const Rect&) {
        YuvProgram::clear(0, 0, 0, 1);
        ASSERT_TRUE(program.prepare());
        program.loadMatrix(yuvtest::kMatrix);
        program.drawTriangleStrip();
    };
    view->display();
    EXPECT_LE(worstInView(render(*window), *view, f), 2);
}

// The push screen shows a mini player beside the camera: two players, one context,
// each its own picture, in any order of drawing, and one gone leaves the other.
TEST_F(GLViewTest, TwoPlayersShowTheirOwnPictures) {
    auto window = Window::create({0, 0, 568, 320});
    auto camera = std::make_unique<Player>(Player::Device, Rect{0, 0, 320, 180});
    auto mini = std::make_unique<Player>(Player::Engine, Rect{340, 100, 176, 99});
    window->addSubview(camera->view);
    window->addSubview(mini->view);
    const yuvtest::Frame a = yuvtest::testFrame(320, 180, 11);
    const yuvtest::Frame b = yuvtest::flatFrame(176, 98, 150, 44, 21);
    const yuvtest::Frame c = yuvtest::testFrame(352, 287, 5);
    camera->render(a);
    mini->render(b);
    Picture pic = render(*window);
    EXPECT_LE(worstInView(pic, *camera->view, a), 2);
    EXPECT_LE(worstInView(pic, *mini->view, b), 2);

    camera->render(c);
    pic = render(*window);
    EXPECT_LE(worstInView(pic, *camera->view, c), 2);
    EXPECT_LE(worstInView(pic, *mini->view, b), 2);

    mini->view->removeFromSuperview();
    mini.reset();
    camera->render(a);
    EXPECT_LE(worstInView(render(*window), *camera->view, a), 2);
}

TEST_F(GLViewTest, BlankingShowsBlack) {
    for (Player::Kind kind : {Player::Device, Player::Engine}) {
        SCOPED_TRACE(kind == Player::Device ? "device" : "engine");
        auto window = Window::create({0, 0, 200, 120});
        window->setBackgroundColor(Color::white());
        Player player(kind, {20, 10, 160, 90});
        window->addSubview(player.view);
        const yuvtest::Frame f = yuvtest::testFrame(160, 90);

        // Before any picture, and after one.
        player.clearDisplay();
        EXPECT_LE(worstInView(render(*window), *player.view, yuvtest::flatFrame(2, 2, 0, 128, 128)), 3);
        player.render(f);
        EXPECT_LE(worstInView(render(*window), *player.view, f), 2);
        player.clearDisplay();
        EXPECT_LE(worstInView(render(*window), *player.view, yuvtest::flatFrame(2, 2, 0, 128, 128)), 3);
        // The next picture shows again.
        player.render(f);
        EXPECT_LE(worstInView(render(*window), *player.view, f), 2);
    }
}

TEST_F(GLViewTest, DrawingBeforeAnyPictureOnlyClears) {
    Player player(Player::Device, {0, 0, 40, 30});
    player.view->display();
    EXPECT_EQ(player.draws, 1);
    ASSERT_EQ(player.view->picturePixels().size(), 80u * 60u);
    for (std::uint32_t px : player.view->picturePixels()) ASSERT_EQ(px, 0xff000000u);
}

// The players' views keep flexible sizes: the next display draws at the new size.
TEST_F(GLViewTest, FollowsItsSize) {
    auto window = Window::create({0, 0, 320, 320});
    Player player(Player::Engine, {0, 0, 160, 90});
    window->addSubview(player.view);
    const yuvtest::Frame f = yuvtest::testFrame(128, 72, 9);
    player.render(f);
    player.view->setFrame({0, 0, 320, 240});
    player.view->display();
    EXPECT_EQ(player.view->pictureWidth(), 640);
    EXPECT_EQ(player.view->pictureHeight(), 480);
    EXPECT_LE(worstInView(render(*window), *player.view, f), 2);

    // An empty view draws nothing and keeps its last picture.
    player.view->setFrame({0, 0, 0, 0});
    player.view->display();
    EXPECT_EQ(player.draws, 2);
    EXPECT_EQ(player.view->pictureWidth(), 640);
}

// Without EGL the view is black and the log says why once. A child process (this
// program, running the next test alone) starts with no EGL vendor to find.
TEST(GLViewWithoutGL, ShowsBlackAndSaysSoOnce) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json");
    env.push_back("SF_GL_VIEW_NO_GL_CHILD=1");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char log[] = "/tmp/sf-glview-nogl-XXXXXX";
    const int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    std::string filter = "--gtest_filter=GLViewWithoutGLChild.*";
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string output;
    if (FILE* in = std::fopen(log, "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) output.append(buf, n);
        std::fclose(in);
    }
    ::close(fd);
    std::remove(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    const std::string said = "no OpenGL ES context";
    const std::size_t first = output.find(said);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(said, first + 1), std::string::npos) << "said more than once:\n" << output;
}

TEST(GLViewWithoutGLChild, ShowsBlack) {
    if (!std::getenv("SF_GL_VIEW_NO_GL_CHILD")) GTEST_SKIP() << "runs as the no-GL test's child";
    EXPECT_FALSE(GLView::isGLAvailable());
    EXPECT_FALSE(media::GLContext::failureReason().empty());
    auto window = Window::create({0, 0, 100, 60});
    window->setBackgroundColor(Color::white());
    auto view = GLView::create({10, 10, 80, 40});
    window->addSubview(view);
    int calls = 0;
    view->on_draw = [&](GLView&, const Rect&) { ++calls; };
    YuvProgram program;
    EXPECT_FALSE(program.load(yuvtest::kVertexShader, yuvtest::kFragmentShader));
    EXPECT_FALSE(program.upload(yuvtest::flatFrame(8, 8, 0, 128, 128).planes()));
    EXPECT_FALSE(program.prepare());
    EXPECT_FALSE(view->bindDrawable());
    view->display();
    view->display();
    EXPECT_EQ(calls, 0);
    const Picture pic = render(*window);
    EXPECT_EQ(pic.at(100, 50), 0xff000000u);
    EXPECT_EQ(pic.at(5, 5), 0xffffffffu);
}

}  // namespace
