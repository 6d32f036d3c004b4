/*
 * Describes the two assembled drive programs, each record built on its first call.
 */
#include "drivecode/programs.h"

#include "fastread.h"
#include "rawread.h"

namespace vestrik::drivecode {

const Program &fastread_program() {
    // The span views the array without copying; sizeof is its length because elements are single
    // bytes.
    static const Program program{"fastread", fastread_start, {fastread, sizeof fastread}, fastread_reply, ReplyCheck::exclusive_or};
    return program;
}

const Program &rawread_program() {
    static const Program program{"rawread", rawread_start, {rawread, sizeof rawread}, rawread_reply, ReplyCheck::rotating};
    return program;
}

} // namespace vestrik::drivecode
