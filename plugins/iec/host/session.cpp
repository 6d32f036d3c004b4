#include "host/session.h"

#include <algorithm>

namespace vestrik::iec {

namespace {

constexpr int command_channel = 15;

bool wildcard(char c) { return c == '*' || c == '?'; }

// The file a write to this channel makes, when the write can be done again
// from its start (scratch, write again): "@0:NAME,S,W" -> "NAME". Empty for
// the command channel, buffers ("#"), the directory, appending, reading.
std::string rewritable_file(const std::string &name, int secondary) {
    if ((secondary & 0x0F) == command_channel || name.empty() || name[0] == '#' || name[0] == '$')
        return {};
    std::string rest = name[0] == '@' ? name.substr(1) : name;
    if (const auto colon = rest.find(':'); colon != std::string::npos && colon <= 2)
        rest.erase(0, colon + 1);
    const auto comma = rest.find(',');
    const std::string file = rest.substr(0, comma);
    bool writes = (secondary & 0x0F) == 1; // the save channel writes whatever the name says
    for (auto at = comma; at != std::string::npos; at = rest.find(',', at + 1)) {
        const char mode = at + 1 < rest.size() ? rest[at + 1] : '\0';
        if (mode == 'A')
            return {}; // appending: scratching would lose what was there
        if (mode == 'W')
            writes = true;
    }
    if (!writes || file.empty() || std::any_of(file.begin(), file.end(), wildcard))
        return {};
    return file;
}

// Whether a read of this channel can be done again from its start.
bool rereadable(const std::string &name, int secondary) {
    return (secondary & 0x0F) != command_channel && !name.empty() && name[0] != '#' &&
           rewritable_file(name, secondary).empty() && (secondary & 0x0F) != 1;
}

// Whether a read of this channel is a program's load, which JiffyDOS's
// LOAD variant moves: channel 0, a name without a type or of a program,
// not the directory nor a buffer (the variant is for a PRG file's data).
bool loadable(const std::string &name, int secondary) {
    if (secondary != 0 || !rereadable(name, secondary) || name[0] == '$')
        return false;
    const auto comma = name.find(',');
    return comma == std::string::npos || (comma + 1 < name.size() && name[comma + 1] == 'P');
}

} // namespace

int Session::give_up(BusError error) {
    error_ = error;
    return 1;
}

int Session::open(int device, int secondary) {
    error_ = BusError::none;
    channels_.erase({device, secondary});
    const int result = engine_.open(device, secondary);
    device_ = device;
    secondary_ = secondary;
    phase_ = result == 0 ? Phase::naming : Phase::none;
    if (result == 0)
        channels_[{device, secondary}] = Channel{};
    return result;
}

int Session::listen(int device, int secondary) {
    error_ = BusError::none;
    device_ = device;
    secondary_ = secondary;
    const Channel *known = channel();
    // JiffyDOS for data only where a late byte can be written again.
    const bool jiffy = known && !rewritable_file(known->name, secondary).empty();
    const int result = engine_.listen(device, secondary, jiffy);
    phase_ = result == 0 ? Phase::sending : Phase::none;
    jiffy_transfer_ = engine_.jiffy_session();
    return result;
}

int Session::talk(int device, int secondary) {
    error_ = BusError::none;
    device_ = device;
    secondary_ = secondary;
    if (Channel *known = channel())
        known->loading = false;
    const int result = engine_.talk(device, secondary);
    phase_ = result == 0 ? Phase::receiving : Phase::none;
    jiffy_transfer_ = engine_.jiffy_session();
    return result;
}

int Session::write(const uint8_t *bytes, std::size_t length) {
    Channel *known = channel();
    if (known && phase_ == Phase::naming)
        known->name.append(reinterpret_cast<const char *>(bytes), length);
    const bool rewritable = known && phase_ == Phase::sending && !rewritable_file(known->name, secondary_).empty();
    if (rewritable)
        known->sent.insert(known->sent.end(), bytes, bytes + length);
    const int written = engine_.write(bytes, length);
    if (written == static_cast<int>(length) || !rewritable || !missed())
        return written;
    return write_again(*known, 1) ? static_cast<int>(length) : written;
}

int Session::unlisten() {
    Channel *known = channel();
    const bool rewritable = known && phase_ == Phase::sending && !rewritable_file(known->name, secondary_).empty();
    phase_ = Phase::none;
    int result = engine_.unlisten();
    // The byte held back for EOI goes with the UNLISTEN frame: a miss in it
    // is a miss of the write.
    if (result != 0 && rewritable && missed()) {
        if (!write_again(*known, 1))
            return 1;
        result = engine_.unlisten();
    }
    return result;
}

int Session::untalk() {
    phase_ = Phase::none;
    if (Channel *known = channel(); known && known->loading) {
        known->loading = false;
        known->cut = !engine_.eoi();
    }
    return engine_.untalk();
}

int Session::read_some(Channel *known, uint8_t *buffer, std::size_t length) {
    const bool load = known && !known->loading && engine_.jiffy_session() && loadable(known->name, secondary_) &&
                      known->taken.size() <= 2 && length > 0;
    if (!load)
        return engine_.read(buffer, length);
    // The load address first, over the session's JiffyDOS bytes.
    int got = 0;
    if (known->taken.size() < 2) {
        got = engine_.read(buffer, std::min(length, 2 - known->taken.size()));
        if (got < 0 || engine_.eoi() || known->taken.size() + static_cast<std::size_t>(got) < 2 ||
            static_cast<std::size_t>(got) == length)
            return got;
    }
    // The rest in the LOAD variant ($60 again, should the drive not answer).
    if (engine_.untalk() != 0 || engine_.talk_load(device_) != 0)
        return -1;
    known->loading = engine_.jiffy_load();
    jiffy_transfer_ = engine_.jiffy_session();
    const int rest = engine_.read(buffer + got, length - static_cast<std::size_t>(got));
    return rest < 0 ? -1 : got + rest;
}

int Session::read(uint8_t *buffer, std::size_t length) {
    Channel *known = channel();
    const bool again = known && phase_ == Phase::receiving && rereadable(known->name, secondary_);
    if (again && known->cut) {
        // Where a LOAD cut short left the drive is not known: from the start.
        known->cut = false;
        if (!read_again(*known, 1))
            return -1;
    }
    int got = read_some(again ? known : nullptr, buffer, length);
    for (int tries = 1; got < 0 && again && missed(); ++tries) {
        if (!read_again(*known, tries))
            return -1;
        got = read_some(known, buffer, length);
    }
    if (got > 0 && again)
        known->taken.insert(known->taken.end(), buffer, buffer + got);
    return got;
}

int Session::close(int device, int secondary) {
    error_ = BusError::none;
    phase_ = Phase::none;
    const int result = engine_.close(device, secondary);
    const auto found = channels_.find({device, secondary});
    if (found == channels_.end())
        return result;
    const Channel closed = std::move(found->second);
    channels_.erase(found);
    if (result == 0 && closed.rewritten && !verify(closed, device, secondary))
        return 1;
    return result;
}

int Session::reset() {
    channels_.clear();
    phase_ = Phase::none;
    error_ = BusError::none;
    return engine_.reset();
}

// OPEN again with the channel's own name; the last try without JiffyDOS.
bool Session::reopen(const Channel &channel, bool for_reading) {
    const auto *name = reinterpret_cast<const uint8_t *>(channel.name.data());
    if (engine_.open(device_, secondary_) != 0)
        return false;
    engine_.write(name, channel.name.size());
    if (engine_.unlisten() != 0)
        return false;
    return for_reading ? engine_.talk(device_, secondary_) == 0
                       : engine_.listen(device_, secondary_, engine_.jiffy_mode() == JiffyMode::automatic) == 0;
}

bool Session::read_again(Channel &channel, int tries) {
    ++redone_;
    channel.loading = false;
    const JiffyMode mode = engine_.jiffy_mode();
    if (tries > jiffy_tries)
        engine_.set_jiffy_mode(JiffyMode::off);
    engine_.untalk();
    engine_.close(device_, secondary_);
    bool ok = reopen(channel, true);
    jiffy_transfer_ = engine_.jiffy_session();
    // What was handed out already comes again first, and must be the same.
    std::vector<uint8_t> again(channel.taken.size());
    std::size_t done = 0;
    bool shorter = false;
    while (ok && done < again.size() && !shorter) {
        const int got = engine_.read(again.data() + done, again.size() - done);
        ok = got >= 0;
        done += ok ? static_cast<std::size_t>(got) : 0;
        shorter = ok && done < again.size() && (got == 0 || engine_.eoi());
    }
    engine_.set_jiffy_mode(mode);
    if (shorter) {
        give_up(BusError::reread_differs);
        return false;
    }
    if (!ok) {
        if (missed() && tries <= jiffy_tries)
            return read_again(channel, tries + 1);
        give_up(engine_.last_error());
        return false;
    }
    if (again != channel.taken) {
        give_up(BusError::reread_differs);
        return false;
    }
    return true;
}

bool Session::write_again(Channel &channel, int tries) {
    ++redone_;
    const JiffyMode mode = engine_.jiffy_mode();
    if (tries > jiffy_tries)
        engine_.set_jiffy_mode(JiffyMode::off);
    // What the drive holds may be wrong: away with it, and all again.
    engine_.unlisten();
    engine_.close(device_, secondary_);
    const std::string scratch = "S0:" + rewritable_file(channel.name, secondary_);
    bool ok = engine_.listen(device_, command_channel) == 0;
    if (ok)
        engine_.write(reinterpret_cast<const uint8_t *>(scratch.data()), scratch.size());
    ok = engine_.unlisten() == 0 && ok;
    ok = ok && reopen(channel, false);
    jiffy_transfer_ = engine_.jiffy_session();
    ok = ok && engine_.write(channel.sent.data(), channel.sent.size()) == static_cast<int>(channel.sent.size());
    engine_.set_jiffy_mode(mode);
    if (!ok) {
        if (missed() && tries <= jiffy_tries)
            return write_again(channel, tries + 1);
        give_up(engine_.last_error());
        return false;
    }
    channel.rewritten = true;
    return true;
}

// A file written again after a miss is read back whole and compared; a
// miss in the reading is tried again, the last time with the standard
// protocol.
bool Session::verify(const Channel &channel, int device, int secondary) {
    const std::string name = "0:" + rewritable_file(channel.name, secondary);
    const JiffyMode mode = engine_.jiffy_mode();
    for (int tries = 1;; ++tries) {
        if (tries > jiffy_tries)
            engine_.set_jiffy_mode(JiffyMode::off);
        std::vector<uint8_t> back;
        bool ok = engine_.open(device, secondary) == 0;
        if (ok)
            engine_.write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
        ok = engine_.unlisten() == 0 && ok && engine_.talk(device, secondary) == 0;
        jiffy_transfer_ = engine_.jiffy_session();
        uint8_t chunk[256];
        while (ok && back.size() <= channel.sent.size()) {
            const int got = engine_.read(chunk, sizeof chunk);
            ok = got >= 0;
            if (got > 0)
                back.insert(back.end(), chunk, chunk + got);
            if (got <= 0 || engine_.eoi())
                break;
        }
        const bool again = !ok && missed() && tries <= jiffy_tries;
        const BusError error = engine_.last_error();
        engine_.untalk();
        engine_.close(device, secondary);
        engine_.set_jiffy_mode(mode);
        if (again)
            continue;
        if (!ok) {
            give_up(error);
            return false;
        }
        if (back != channel.sent) {
            give_up(BusError::verify_differs);
            return false;
        }
        return true;
    }
}

} // namespace vestrik::iec
