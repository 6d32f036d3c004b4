// Status lines taken apart, what counts as an error, and the advice text.
#include "vestrik_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// The parser returns the code and also stores it in the status. text keeps the line as sent, in
// lower case and without the carriage return; message is the middle field with its leading space
// dropped, so "00, OK,00,00" gives "ok" beside "00, ok,00,00".
TEST(DiskStatus, LinesTakenApart) {
    struct Case {
        const char *line; // as the drive sends it (PETSCII)
        // -1 when the line does not start with a number, as for an empty line or "GARBAGE"; the
        // text is kept even then.
        int code;
        const char *message;
        // Track and sector are -1 when the line ends before them, which keeps "not given" apart
        // from a real 00.
        int track;
        int sector;
        const char *text;
    };
    const Case cases[] = {
        {"00, OK,00,00\r", 0, "ok", 0, 0, "00, ok,00,00"},
        {"62,FILE NOT FOUND,00,00\r", 62, "file not found", 0, 0, "62,file not found,00,00"},
        {"21,READ ERROR,18,04", 21, "read error", 18, 4, "21,read error,18,04"},
        {"73,CBM DOS V2.6 1541,00,00\r", 73, "cbm dos v2.6 1541", 0, 0, "73,cbm dos v2.6 1541,00,00"},
        {"99, DRIVER ERROR,00,00\r", 99, "driver error", 0, 0, "99, driver error,00,00"},
        {"01, FILES SCRATCHED,03,00\r", 1, "files scratched", 3, 0, "01, files scratched,03,00"},
        {"", -1, "", -1, -1, ""},
        {"GARBAGE\r", -1, "", -1, -1, "garbage"},
        {"30,SYNTAX ERROR", 30, "syntax error", -1, -1, "30,syntax error"},
    };
    for (const Case &c : cases) {
        vestrik_disk_status status{};
        EXPECT_EQ(vestrik_disk_status_parse(c.line, &status), c.code) << c.line;
        EXPECT_EQ(status.code, c.code) << c.line;
        EXPECT_STREQ(status.message, c.message) << c.line;
        EXPECT_EQ(status.track, c.track) << c.line;
        EXPECT_EQ(status.sector, c.sector) << c.line;
        EXPECT_STREQ(status.text, c.text) << c.line;
    }
}

TEST(DiskStatus, OverlongLineIsCutToTheField) {
    // The line comes to 509 characters: 3 for the code, 500 of message and 6 for track and sector.
    std::string line = "20,";
    line += std::string(500, 'A');
    line += ",01,02";
    vestrik_disk_status status{};
    EXPECT_EQ(vestrik_disk_status_parse(line.c_str(), &status), 20);
    // One less than the field, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(status.text).size(), VESTRIK_DISK_STATUS_TEXT - 1u);
    EXPECT_EQ(std::string(status.message).size(), VESTRIK_DISK_STATUS_TEXT - 1u);
    // Track and sector stand behind the part that is cut off, so they must be read from the whole
    // line and not from the shortened copy.
    EXPECT_EQ(status.track, 1);
    EXPECT_EQ(status.sector, 2);
    EXPECT_EQ(vestrik_disk_status_parse(nullptr, &status), -1);
    // Without a status to fill the answer is -1, although this line alone would give 0.
    EXPECT_EQ(vestrik_disk_status_parse("00, OK,00,00", nullptr), -1);
}

// The rows sit on the edges: 19 and 20 around the threshold, 72 and 74 around the exempt 73. A
// code of -1, where no status was understood, counts as an error too.
TEST(DiskStatus, ErrorsAreTwentyAndAboveExceptTheDosMessage) {
    const struct {
        int code;
        int error;
    } cases[] = {{0, 0}, {1, 0}, {19, 0}, {20, 1}, {62, 1}, {72, 1}, {73, 0}, {74, 1}, {99, 1}, {-1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(vestrik_disk_status_is_error(c.code), c.error) << c.code;
}

TEST(DiskStatus, AdviceNamesTheDeviceAndFitsTheBuffer) {
    char buffer[256];
    // Device 9 and not the usual 8, so a number fixed in the text would show.
    const size_t length = vestrik_disk_advice(62, 9, buffer, sizeof buffer);
    EXPECT_EQ(length, std::string(buffer).size());
    EXPECT_THAT(buffer, HasSubstr("`vestrik dir 9`"));
    // The advice call is an argument of the string's constructor, so the buffer is filled before
    // the string copies from it. The returned length serves as the count, which is right only
    // while the whole advice fits the 256 bytes.
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(72, 8, buffer, sizeof buffer)), HasSubstr("disk is full"));
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(26, 8, buffer, sizeof buffer)), HasSubstr("write-protected"));
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(63, 8, buffer, sizeof buffer)), HasSubstr("--replace"));
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(65, 8, buffer, sizeof buffer)),
                HasSubstr("the block is already in use"));
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(66, 8, buffer, sizeof buffer)), HasSubstr("does not exist"));
    // A file open for writing is no closed channel, nor the other way round.
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(60, 8, buffer, sizeof buffer)), HasSubstr("never closed"));
    EXPECT_THAT(std::string(buffer, vestrik_disk_advice(61, 8, buffer, sizeof buffer)),
                HasSubstr("no file open on that channel"));
    // A code without its own advice still says where to look.
    vestrik_disk_advice(50, 8, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "`vestrik status 8` shows the drive's status");

    // The length is the whole advice's, as snprintf counts; the text is cut.
    char small[8];
    // Seven characters and the terminator are written, yet the result equals the length from the
    // large buffer.
    EXPECT_EQ(vestrik_disk_advice(62, 9, small, sizeof small), length);
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);
    // A null buffer of size 0 just asks for the length, so a caller can measure first and allocate
    // after.
    EXPECT_EQ(vestrik_disk_advice(62, 9, nullptr, 0), length);
}

TEST(DiskStatus, TypeNamesBothWays) {
    const struct {
        int type;
        const char *name;
    } cases[] = {{VESTRIK_DISK_TYPE_DEL, "del"}, {VESTRIK_DISK_TYPE_SEQ, "seq"}, {VESTRIK_DISK_TYPE_PRG, "prg"},
                 {VESTRIK_DISK_TYPE_USR, "usr"}, {VESTRIK_DISK_TYPE_REL, "rel"}};
    for (const auto &c : cases) {
        EXPECT_STREQ(vestrik_disk_type_name(c.type), c.name);
        EXPECT_EQ(vestrik_disk_type_from_name(c.name), c.type);
    }
    // Names are accepted in upper case as well, though the library gives them out in lower case.
    EXPECT_EQ(vestrik_disk_type_from_name("PRG"), VESTRIK_DISK_TYPE_PRG);
    // Numbers outside the types give an empty string and not null, so the result can be printed
    // unchecked.
    EXPECT_STREQ(vestrik_disk_type_name(5), "");
    EXPECT_STREQ(vestrik_disk_type_name(-1), "");
    // The whole name must match: neither a beginning such as "pr" nor a longer word such as "prgx"
    // will do.
    for (const char *other : {"pr", "prgx", "", "cbm"})
        EXPECT_EQ(vestrik_disk_type_from_name(other), VESTRIK_DISK_TYPE_UNKNOWN) << other;
    EXPECT_EQ(vestrik_disk_type_from_name(nullptr), VESTRIK_DISK_TYPE_UNKNOWN);
}

// A status the drive never sent (the bus failed) is told apart from the
// drive's own errors, whose numbers the header names.
TEST(DiskStatus, BusFailuresAreToldFromTheDrivesErrors) {
    // 99 alone does not make a bus failure; the message must be DRIVER ERROR as well, which is why
    // "99,SOMETHING ELSE" gives 0. The track plays no part, as the second row shows.
    const struct {
        const char *line;
        int code;
        int bus_failure;
    } cases[] = {
        {"99, DRIVER ERROR,00,00\r", VESTRIK_DOS_DRIVER_ERROR, 1},
        {"99, DRIVER ERROR,01,00\r", VESTRIK_DOS_DRIVER_ERROR, 1},
        {"62,FILE NOT FOUND,00,00\r", VESTRIK_DOS_FILE_NOT_FOUND, 0},
        {"74,DRIVE NOT READY,00,00\r", VESTRIK_DOS_DRIVE_NOT_READY, 0},
        {"66,ILLEGAL TRACK OR SECTOR,36,00\r", VESTRIK_DOS_ILLEGAL_TRACK_OR_SECTOR, 0},
        {"99,SOMETHING ELSE,00,00\r", 99, 0},
        {"00, OK,00,00\r", VESTRIK_DOS_OK, 0},
    };
    for (const auto &c : cases) {
        vestrik_disk_status status{};
        EXPECT_EQ(vestrik_disk_status_parse(c.line, &status), c.code) << c.line;
        EXPECT_EQ(vestrik_disk_status_is_bus_failure(&status), c.bus_failure) << c.line;
    }
    vestrik_disk_status none{};
    // A status that holds no code at all also counts as a bus failure, while a null status, having
    // nothing to judge, does not.
    none.code = -1;
    EXPECT_EQ(vestrik_disk_status_is_bus_failure(&none), 1);
    EXPECT_EQ(vestrik_disk_status_is_bus_failure(nullptr), 0);
}

} // namespace
