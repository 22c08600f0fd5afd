#include <gtest/gtest.h>

#include <string>

#include "core/TextUtils.h"

TEST(TextUtils, TitlesCutWhole) {
    const std::string thirty(30, 'a');
    EXPECT_EQ(app::cutCharacters(thirty, 30), thirty);
    EXPECT_EQ(app::cutCharacters(thirty + "b", 30), thirty);
    EXPECT_EQ(app::cutCharacters("直播" + std::string(28, 'x') + "!", 30), "直播" + std::string(28, 'x'));
    // An emoji (two units) that would straddle the cut is left out whole.
    EXPECT_EQ(app::cutCharacters(std::string(29, 'a').append("😀"), 30), std::string(29, 'a'));
    EXPECT_EQ(app::cutCharacters(std::string(28, 'a').append("😀z"), 30), std::string(28, 'a').append("😀"));
}
