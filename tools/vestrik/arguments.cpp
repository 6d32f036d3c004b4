/*
 * Turns words of the command line into device numbers, plain numbers and drive types, and drive
 * types back into their names. A device number is checked while the parser runs, by a transform
 * attached to the option; the other two parsers take a string and end bad input in a usage
 * failure. One table serves both directions of the drive type conversion, and nothing is
 * remembered between calls.
 */
#include "arguments.h"

#include "failure.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vestrik::tool {
namespace {

struct TypeName {
    cbm_device_type type;
    const char *name;
};
// Both lookups take the first match, so a type or a name listed twice would hide the later entry.
constexpr std::array type_names{
    TypeName{DEVICE_TYPE_1541, "1541"},       TypeName{DEVICE_TYPE_1570, "1570"}, TypeName{DEVICE_TYPE_1571, "1571"},
    TypeName{DEVICE_TYPE_1581, "1581"},       TypeName{DEVICE_TYPE_2031, "2031"}, TypeName{DEVICE_TYPE_3040, "3040"},
    TypeName{DEVICE_TYPE_4040, "4040"},       TypeName{DEVICE_TYPE_8050, "8050"}, TypeName{DEVICE_TYPE_8250, "8250"},
    TypeName{DEVICE_TYPE_UNKNOWN, "unknown"},
};

} // namespace

CLI::Option *add_device(CLI::App &command, unsigned &device) {
    // Written as the number it is: "08" is 8 (the parser alone would take a
    // leading 0 for an octal number and refuse the 8).
    const CLI::Validator device_number(
        [](std::string &text) -> std::string {
            const auto first = text.find_first_not_of('0');
            const std::string digits = first == std::string::npos ? "0" : text.substr(first);
            // The length is checked before std::stoi runs, so a long run of digits is refused here
            // instead of throwing out of range. Empty text and "000" both end as 0, which lies
            // below first_device.
            const bool number_text = !text.empty() && digits.size() <= 2 &&
                                     text.find_first_not_of("0123456789") == std::string::npos;
            const unsigned number = number_text ? static_cast<unsigned>(std::stoi(digits)) : 0;
            if (number < first_device || number > last_device)
                return format("the device must be a number from %u to %u, not \"%s\"", first_device, last_device,
                              text.c_str());
            text = digits;
            return {};
        },
        "");
    return command.add_option("DEV", device, format("Device number of the drive, %u to %u (required)", first_device,
                                                    last_device))
        ->required()
        ->transform(device_number);
}

long parse_number(const std::string &text, const char *what) {
    std::string digits = text;
    int base = 10;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.rfind('$', 0) == 0) {
        digits = digits.substr(1);
        base = 16;
    }
    // Only digits of the base: strtol alone would also take white space, a
    // sign and a second prefix ("$0x10").
    const bool only_digits = !digits.empty() &&
        digits.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
    char *end = nullptr;
    errno = 0;
    // A refused text gives -1 and leaves end null. A number too large for long sets errno, which
    // is why errno is cleared first. "$1f" arrives as "1f" in base 16 and gives 31, while "010"
    // stays decimal and gives 10.
    const long value = only_digits ? std::strtol(digits.c_str(), &end, base) : -1;
    if (value < 0 || errno != 0 || end == nullptr || *end != '\0')
        fail(exit_usage, format("%s \"%s\" is not a number (write it as 0x1f, $1f or 31)", what, text.c_str()));
    return value;
}

cbm_device_type parse_device_type(const std::string &text) {
    for (const TypeName &entry : type_names)
        if (text == entry.name)
            return entry.type;
    fail(exit_usage,
         format("unknown drive type \"%s\" (1541, 1570, 1571, 1581, 2031, 3040, 4040, 8050, 8250)", text.c_str()));
}

const char *device_type_name(cbm_device_type type) {
    for (const TypeName &entry : type_names)
        if (type == entry.type)
            return entry.name;
    // A type missing from the table reads the same as DEVICE_TYPE_UNKNOWN.
    return "unknown";
}

} // namespace vestrik::tool
