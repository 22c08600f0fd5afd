/*
 * Checks the property-list layer end to end: each test gets a fresh folder under /tmp made in
 * SetUp and removed in TearDown, and session() builds one value that mixes nested dictionaries and
 * arrays, signed and unsigned 64-bit extremes, booleans, a double, dates, bytes and non-ASCII
 * text. Tests write it with writeFileAtomically, read it back with readFile or parse, and compare
 * whole values, so the writer and the reader check each other. Where plistutil is present, it acts
 * as an outside reader and binary converter, checking the XML output and the binary parser against
 * another implementation. Failures show as an empty optional from toXml, false from the writer and
 * an absent value from the readers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/foundation/PropertyList.h"
#include "tests/support/Tools.h"

using platform::Value;
namespace plist = platform::plist;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string rather
// than an error.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class PropertyListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X's in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/plist-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Built anew on each call so a test can compare against a second copy; Big and Max lie beyond
    // the signed range and Min at its low end, so Int and UInt kinds must both survive a write and
    // a read.
    static Value session() {
        return Value::dictionary({
            {"ValidationUsername", "13800000000"},
            {"UserID", Value(42u)},
            {"Profile", Value::dictionary({{"UserID", 42}, {"DisplayName", "王老师"}, {"HeadURL", "http://h/a.jpg"}})},
            {"Permissions", Value::array({"发布通知", "Y"})},
            {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", 7}, {"UserGroupRoleID", 2}})})},
            {"Minus", -1},
            {"Big", Value(9223372036854775813ull)},
            {"Max", Value(std::numeric_limits<std::uint64_t>::max())},
            {"Min", Value(std::numeric_limits<std::int64_t>::min())},
            {"bLiveChat", true},
            {"Ratio", 0.25},
            {"When", platform::Date{1457593200}},
            {"Old", platform::Date{-86400}},
            {"Blob", Value(platform::Bytes{0, 1, 0xfe, 0xff})},
            {"Empty", Value::dictionary()},
        });
    }

    // Per-test folder; everything a test writes goes here so TearDown can remove it in one call.
    fs::path dir_;
};

TEST_F(PropertyListTest, SessionRoundTrip) {
    const Value v = session();
    const auto path = (dir_ / "LoginCache1.0.plist").string();
    // The mode applies to the final file; the next line masks the status down to its permission
    // bits and expects owner read and write only.
    ASSERT_TRUE(plist::writeFileAtomically(v, path, 0600));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    // Whole-value equality covers every key; the lines after it pin kinds and numbers directly.
    const Value back = plist::readFile(path);
    EXPECT_EQ(back, v);
    EXPECT_EQ(back["Minus"].int64Value(), -1);
    EXPECT_EQ(back["Big"].uint64Value(), 9223372036854775813ull);
    // Max fits only an unsigned kind and Min only a signed one, so each must come back with its
    // own kind.
    EXPECT_EQ(back["Max"].type(), Value::Type::UInt);
    EXPECT_EQ(back["Min"].type(), Value::Type::Int);
    EXPECT_EQ(back["bLiveChat"].type(), Value::Type::Bool);
    EXPECT_EQ(back["When"].date().seconds, 1457593200);
    // Read back unchangeable, at every depth.
    EXPECT_FALSE(back.isChangeable());
    EXPECT_FALSE(back["Profile"].isChangeable());
    EXPECT_FALSE(back["UserGroups"].at(0).isChangeable());
}

TEST_F(PropertyListTest, WrittenXmlIsReadByPlistutil) {
    // Everything below needs the plistutil command.
    SF_REQUIRE_TOOL("plistutil");
    const auto path = (dir_ / "s.plist").string();
    ASSERT_TRUE(plist::writeFileAtomically(session(), path));
    const auto bin = (dir_ / "s.bin").string();
    // plistutil converts XML to binary; reading that binary back must give the same value.
    const std::string cmd = "plistutil -i '" + path + "' -o '" + bin + "' 2>/dev/null";
    // system gives 0 only when the shell command exits with status zero; stderr is discarded, so a
    // failure shows only as this assertion.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string binary = readAll(bin);
    // Binary property lists open with the text bplist, which shows the tool really converted the
    // file.
    ASSERT_EQ(binary.substr(0, 6), "bplist");
    // parse takes raw bytes, so the same call reads binary as well as XML.
    EXPECT_EQ(plist::parse(binary), session());

    // And its own rendering of that binary as XML keeps the texts and integer kinds.
    FILE* p = popen(("plistutil -i '" + bin + "' -f xml -o - 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    // Reads the tool's stdout in 4096-byte chunks until fread returns 0 at end of stream.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    EXPECT_NE(out.find("<string>王老师</string>"), std::string::npos);
    EXPECT_NE(out.find("<integer>-1</integer>"), std::string::npos);
    // The largest unsigned 64-bit value must stay a plain integer rather than turn negative.
    EXPECT_NE(out.find("<integer>18446744073709551615</integer>"), std::string::npos);
    EXPECT_NE(out.find("<date>2016-03-10T07:00:00Z</date>"), std::string::npos);
}

TEST_F(PropertyListTest, UnstorableValueLeavesOldFileUntouched) {
    const auto path = (dir_ / "cache.plist").string();
    ASSERT_TRUE(plist::writeFileAtomically(session(), path));
    const std::string before = readAll(path);

    // deepMutableCopy makes every container changeable, so the nested set below works without
    // touching session() itself.
    Value bad = session().deepMutableCopy();
    // A null has no property-list form, so one anywhere makes the whole value unstorable.
    bad["Profile"].set("HeadURL", Value::null());
    EXPECT_FALSE(plist::toXml(bad).has_value());
    // The write must fail before replacing anything; the next line checks the old bytes are still
    // there.
    EXPECT_FALSE(plist::writeFileAtomically(bad, path));
    EXPECT_EQ(readAll(path), before);
    // A null nested two arrays deep is still found.
    EXPECT_FALSE(plist::toXml(Value::array({1, Value::array({Value::null()})})).has_value());
    EXPECT_FALSE(plist::toXml(Value()).has_value());
    // A zero byte would silently cut the text short.
    EXPECT_FALSE(plist::toXml(Value::array({std::string("a\0b", 3)})).has_value());
    // The same zero-byte rule holds for dictionary keys.
    EXPECT_FALSE(plist::toXml(Value::dictionary({{std::string("k\0", 2), 1}})).has_value());

    // Without the nulls it can be written, and containers keep their flags.
    const Value clean = plist::withoutNulls(bad);
    EXPECT_TRUE(clean["Profile"].isChangeable());
    EXPECT_TRUE(clean["Profile"]["HeadURL"].isAbsent());
    EXPECT_EQ(clean["Profile"]["DisplayName"].string(), "王老师");
    EXPECT_TRUE(bad["Profile"]["HeadURL"].isNull());  // the original is not changed
    ASSERT_TRUE(plist::writeFileAtomically(clean, path));
    // The cleaned value writes and reads back equal.
    EXPECT_EQ(plist::readFile(path), clean);
}

TEST_F(PropertyListTest, WriteIntoMissingFolderFails) {
    // The write does not create parent folders, so a missing one makes it return false.
    EXPECT_FALSE(plist::writeFileAtomically(session(), (dir_ / "no" / "x.plist").string()));
}

TEST_F(PropertyListTest, UnreadableInputGivesAbsent) {
    const auto garbage = dir_ / "garbage.plist";
    // An XML document cut off in the middle of a dictionary.
    std::ofstream(garbage) << "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
    EXPECT_TRUE(plist::readFile(garbage.string()).isAbsent());
    EXPECT_TRUE(plist::readFile((dir_ / "missing.plist").string()).isAbsent());
    // A folder path reads as absent too.
    EXPECT_TRUE(plist::readFile(dir_.string()).isAbsent());
    // Empty input, a bare binary header, a header followed by 0xff bytes, plain text and JSON-like
    // text must all give absent.
    const std::string inputs[] = {"", "bplist00", "bplist00\xff\xff\xff\xff\xff\xff\xff\xff", "not a plist", "{}"};
    for (const auto& in : inputs) EXPECT_TRUE(plist::parse(in).isAbsent()) << in;
}

// libplist aborts the process on a dictionary key holding a zero byte; such a
// list must read as nothing instead, while the same list with a clean key reads.
TEST_F(PropertyListTest, BinaryKeyWithAZeroByteGivesAbsent) {
    const auto written = dir_ / "keys.plist";
    ASSERT_TRUE(plist::writeFileAtomically(
        Value::dictionary({{"Token", "abc"}, {"名字", "王"}, {"Inner", Value::dictionary({{"Deep", 1}})}}),
        written.string()));
    SF_REQUIRE_TOOL("plistutil");
    const auto binary = dir_ / "keys.bin";
    ASSERT_EQ(std::system(("plistutil -i '" + written.string() + "' -o '" + binary.string() + "'").c_str()), 0);
    const std::string clean = readAll(binary);
    // The untouched binary must parse, or the broken copies below would prove nothing.
    ASSERT_TRUE(clean.starts_with("bplist00"));
    ASSERT_TRUE(plist::parse(clean).isDictionary());

    // The ASCII key, the UTF-16 key (two zero bytes make one zero unit), the nested key.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("Token"), std::string("To\0en", 5)},
        {std::string("\x54\x0d\x5b\x57", 4), std::string("\0\0\x5b\x57", 4)},
        {std::string("Deep"), std::string("D\0ep", 4)},
    };
    // Each case overwrites the first occurrence of a key's bytes with a text of the same length
    // holding zero bytes, so every offset in the binary stays valid and only the key content
    // changes.
    for (const auto& [key, broken] : cases) {
        std::string bytes = clean;
        const auto at = bytes.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        bytes.replace(at, key.size(), broken);
        // parse must refuse the list itself rather than pass the key on.
        EXPECT_TRUE(plist::parse(bytes).isAbsent()) << key;
    }
}

}  // namespace
