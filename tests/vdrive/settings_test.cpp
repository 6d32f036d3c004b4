// Settings and fault lists, parsed without a configuration file.
#include <gtest/gtest.h>

#include <map>

#include "faults.h"
#include "settings.h"

namespace vestrik::vdrive {
namespace {

using Values = std::map<std::string, std::string>;

// The map's keys in sorted order. The section needs them as a separate list because a lookup
// answers only for a key it is asked about, so it can't reveal a key nobody asks for.
std::vector<std::string> names_of(const Values &values) {
    std::vector<std::string> names;
    for (const auto &[key, value] : values)
        names.push_back(key);
    return names;
}

// Runs parse_settings on a map instead of a file. Values is taken by value, so a test can pass the
// same map several times, and the copy outlives the lookup that refers to it. A caller that leaves
// out reason still hands the parser a valid string, the local one.
std::optional<Settings> parse(Values values, const char *port = nullptr, std::string *reason = nullptr) {
    std::string ignored;
    // A missing key gives nullopt, a key set to nothing gives an empty string. The tests depend on
    // the difference: no device at all means 8, while an empty device is refused.
    const kit::Lookup lookup = [&](const char *key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    // The file name given here is the prefix of the expected warnings, "vestrik.conf: unknown key
    // ...".
    const kit::Section section(lookup, "vdrive", "vestrik.conf", names_of(values));
    return parse_settings(section, port, reason ? reason : &ignored);
}

TEST(VdriveSettings, Defaults) {
    const auto settings = parse({});
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->drive.device, 8);
    EXPECT_EQ(settings->drive.model, nullptr); // the image decides
    EXPECT_FALSE(settings->drive.read_only);
    EXPECT_FALSE(settings->drive.cable);
    EXPECT_EQ(settings->drive.image, "");
}

TEST(VdriveSettings, ValuesAndRefusals) {
    struct Case {
        const char *key, *value;
        bool accepted;
    };
    // 30 and 31 sit on either side of the highest device number accepted. "8x" shows that a number
    // followed by other text is refused as a whole. An empty value is judged per key: refused for
    // device, accepted for faults.
    for (const Case &c : {Case{"device", "9", true}, Case{"device", "30", true}, Case{"device", "3", false},
                          Case{"device", "31", false}, Case{"device", "8x", false}, Case{"device", "", false},
                          Case{"readonly", "Yes", true}, Case{"readonly", "maybe", false}, Case{"cable", "off", true},
                          Case{"cable", "2", false}, Case{"model", "1541c", true}, Case{"model", "0xF00F", true},
                          Case{"model", "1234", false}, Case{"faults", "listen:3,every:2", true},
                          Case{"faults", "listen", false}, Case{"faults", "", true}}) {
        std::string reason;
        EXPECT_EQ(parse({{c.key, c.value}}, nullptr, &reason).has_value(), c.accepted) << c.key << "=" << c.value;
        // The reason is filled exactly when the settings are refused, so an accepted value must
        // leave it empty.
        EXPECT_EQ(reason.empty(), c.accepted) << c.key << "=" << c.value;
    }
}

// A key the drive does not know is named with the nearest known one; one
// that looks like readonly refuses the drive, since ignoring it could
// write where the user meant to protect. The library's own keys are known.
TEST(VdriveSettings, UnknownKeysAreNamedAndProtectingOnesRefuse) {
    struct Case {
        const char *key;
        const char *warning; // "" for none; nullptr: refused
    };
    const Case cases[] = {
        {"imgae", "vestrik.conf: unknown key 'imgae' in [vdrive]; did you mean 'image'?"},
        {"modle", "vestrik.conf: unknown key 'modle' in [vdrive]; did you mean 'model'?"},
        {"devices", "vestrik.conf: unknown key 'devices' in [vdrive]; did you mean 'device'?"},
        {"colour", "vestrik.conf: unknown key 'colour' in [vdrive]"},
        {"read-only", nullptr},
        {"Read_Only", nullptr},
        {"readonyl", nullptr},
        // Far from readonly, but named for protection all the same.
        {"write-protect", nullptr},
        {"NoWrite", nullptr},
        {"ro", nullptr},
        {"location", ""},
        {"Active", ""},
        {"faults", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::string reason;
        // The faults key gets an empty value because "yes" is no kind:count list and would refuse
        // the settings for another cause than the key's name.
        const auto settings = parse({{c.key, c.key == std::string("faults") ? "" : "yes"}, {"image", "/d.d64"}},
                                    nullptr, &reason);
        if (!c.warning) {
            ASSERT_FALSE(settings);
            // The message quotes the key as it was typed, capitals and separators included.
            const std::string named = "unknown key '" + std::string(c.key) + "' in [vdrive]; ";
            EXPECT_TRUE(reason.find(named + "did you mean 'readonly'?") != std::string::npos ||
                        reason.find(named + "it reads as a protection, which is 'readonly' here") != std::string::npos)
                << reason;
            continue;
        }
        ASSERT_TRUE(settings) << reason;
        // Null was dealt with above, so reading the first character is valid here; an empty text
        // means that no warning may appear.
        if (*c.warning)
            EXPECT_EQ(settings->warnings, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(settings->warnings.empty());
    }
}

TEST(VdriveSettings, AnEmptyModelLetsTheImageDecide) {
    const auto settings = parse({{"model", ""}});
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->drive.model, nullptr);
}

// Text of digits alone, such as "0" or "12", leaves the configured image in place, as do an empty
// and an absent port. Other text replaces it, whether the path is absolute or relative.
TEST(VdriveSettings, PortTextNamesTheImageUnlessItIsAPortNumber) {
    const Values values{{"image", "/configured.d64"}};
    EXPECT_EQ(parse(values, "/other.d64")->drive.image, "/other.d64");
    EXPECT_EQ(parse(values, "relative/disk.d64")->drive.image, "relative/disk.d64");
    EXPECT_EQ(parse(values, "0")->drive.image, "/configured.d64");
    EXPECT_EQ(parse(values, "12")->drive.image, "/configured.d64");
    EXPECT_EQ(parse(values, "")->drive.image, "/configured.d64");
    EXPECT_EQ(parse(values, nullptr)->drive.image, "/configured.d64");
}

// Asks count times whether a call of this kind fails. The faults come by value, so the caller's
// object can be used again for another kind.
std::vector<bool> calls(Faults faults, Fault kind, int count) {
    std::vector<bool> out;
    for (int i = 0; i < count; ++i)
        out.push_back(faults.fail(kind));
    return out;
}

TEST(VdriveFaults, FirstCallsOrEveryNth) {
    // The blank after the comma is part of the test. A kind the list doesn't name, such as untalk
    // below, doesn't fail.
    auto first = Faults::parse("listen:2, talk:1", nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(calls(*first, Fault::listen, 4), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(calls(*first, Fault::talk, 3), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(calls(*first, Fault::untalk, 3), (std::vector<bool>{false, false, false}));
    auto periodic = Faults::parse("read-short:1,every:3", nullptr);
    ASSERT_TRUE(periodic);
    // With every:3 the count applies to each group of three calls: read-short:1 fails calls 1 and
    // 4 and lets 2, 3, 5 and 6 pass.
    EXPECT_EQ(calls(*periodic, Fault::read_short, 6), (std::vector<bool>{true, false, false, true, false, false}));
    auto random = Faults::parse("write-short:1,every:4,random:9", nullptr);
    ASSERT_TRUE(random);
    const auto drawn = calls(*random, Fault::write_short, 4000);
    const auto failures = std::count(drawn.begin(), drawn.end(), true);
    // One failure in four calls makes about 1000 of 4000, and the bounds leave 200 on either side.
    EXPECT_GT(failures, 800);
    EXPECT_LT(failures, 1200);
    // Parsing the same text again must give the same draws, so a run with random faults can be
    // repeated.
    EXPECT_EQ(drawn, calls(*Faults::parse("write-short:1,every:4,random:9", nullptr), Fault::write_short, 4000));
}

// In turn: no count, an empty one, a negative one, one that is no number, an unknown kind, every
// without its number, and a count without a kind. Each must also give a reason.
TEST(VdriveFaults, Refusals) {
    for (const char *text : {"listen", "listen:", "listen:-1", "listen:x", "sing:1", "every", ":3"}) {
        std::string reason;
        EXPECT_FALSE(Faults::parse(text, &reason)) << text;
        EXPECT_FALSE(reason.empty()) << text;
    }
}

} // namespace
} // namespace vestrik::vdrive
