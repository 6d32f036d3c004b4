/*
 * Emulates the processor by performing its memory accesses one after another, so the timing of an
 * instruction is simply the number of read() and write() calls it makes. run() repeats step(),
 * which enters a pending interrupt or fetches an opcode and dispatches on it through one large
 * switch. A case usually pairs an addressing helper, which consumes operands through pc_ and
 * yields an address, with an operation that updates registers and flags. Dropping, adding or
 * reordering an access, even one whose value is discarded, changes both the clock and what the bus
 * sees.
 */
#include "emu/m6502/m6502.h"

namespace vestrik::emu {

namespace {
constexpr std::uint16_t word(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low | (high << 8));
}
constexpr std::uint16_t stack(std::uint8_t s) { return static_cast<std::uint16_t>(0x100 | s); }
// XOR leaves only differing bits, so the mask tests the high bytes: 0x12F0 and 0x1310 differ
// there, 0x1210 and 0x12F0 do not.
constexpr bool crosses(std::uint16_t a, std::uint16_t b) { return ((a ^ b) & 0xFF00) != 0; }
} // namespace

M6502::M6502(Bus &bus) : bus_(bus) {}

// Pages past 255 are silently dropped. The pointers are kept, so the memory must stay alive until
// the pages are unmapped or mapped elsewhere. A null write entry sends stores to the bus even
// though reads of the same page stay direct.
void M6502::map(unsigned first_page, unsigned pages, std::uint8_t *memory, bool writable) {
    for (unsigned i = 0; i < pages && first_page + i < 256; ++i) {
        read_pages_[first_page + i] = memory + i * 256;
        write_pages_[first_page + i] = writable ? memory + i * 256 : nullptr;
    }
}

void M6502::unmap(unsigned first_page, unsigned pages) {
    for (unsigned i = 0; i < pages && first_page + i < 256; ++i) {
        read_pages_[first_page + i] = nullptr;
        write_pages_[first_page + i] = nullptr;
    }
}

M6502::Registers M6502::registers() const {
    return {a_, x_, y_, s_, status(false), pc_};
}

// The bits flag_b and flag_u of r.p are ignored, since no state holds them. Clock, jam state and
// pending interrupts are left alone.
void M6502::set_registers(const Registers &r) {
    a_ = r.a;
    x_ = r.x;
    y_ = r.y;
    s_ = r.s;
    set_status(r.p);
    irq_mask_ = i_;
    pc_ = r.pc;
}

std::uint8_t M6502::status(bool brk) const {
    return static_cast<std::uint8_t>((n_ & 0x80) | (v_ ? flag_v : 0) | flag_u | (brk ? flag_b : 0) |
                                     (d_ ? flag_d : 0) | (i_ ? flag_i : 0) | (nz_ == 0 ? flag_z : 0) |
                                     (c_ ? flag_c : 0));
}

// N and Z go to separate variables, so a pulled byte with both set survives: 0x82 gives n_ = 0x80
// and nz_ = 0, and status() rebuilds both bits.
void M6502::set_status(std::uint8_t p) {
    n_ = p & flag_n;
    v_ = (p & flag_v) != 0;
    d_ = (p & flag_d) != 0;
    i_ = (p & flag_i) != 0;
    nz_ = (p & flag_z) ? 0 : 1;
    c_ = (p & flag_c) != 0;
}

void M6502::reset() {
    read(pc_);
    read(pc_);
    // The stack pointer moves down by three with nothing written: from 0xFD the reads hit 0x1FD,
    // 0x1FC and 0x1FB and leave 0xFA.
    for (int i = 0; i < 3; ++i) read(stack(s_--));
    i_ = true;
    irq_mask_ = true;
    jammed_ = false;
    // Only the latched request is dropped. nmi_line_ keeps its level, so a line still asserted
    // must be released before it can trigger again.
    nmi_pending_ = false;
    std::uint8_t low = read(reset_vector);
    pc_ = word(low, read(reset_vector + 1));
}

M6502::Stop M6502::run(Cycle limit) {
    // Recomputed on entry, so a refused fetch is tried again by the next call, while a jam makes
    // run() return at once without executing anything.
    stop_ = jammed_ ? Stop::jammed : Stop::none;
    limit_ = limit;
    while (stop_ == Stop::none && cycle_ < limit_) step();
    return stop_;
}

// Takes seven cycles either way: two reads, three pushes and two vector reads for a hardware
// entry; for BRK the first of the two reads was already made and counted by step(). BRK therefore
// pushes its own address plus 2, a hardware entry the address of the instruction it displaced.
void M6502::interrupt(std::uint16_t vector, bool software) {
    if (software) {
        read(pc_++); // the padding byte after BRK
    } else {
        read(pc_); // the opcode fetch, discarded
        read(pc_);
    }
    push(static_cast<std::uint8_t>(pc_ >> 8));
    push(static_cast<std::uint8_t>(pc_));
    // Must come before the status push, so that an SO edge during the preceding cycles appears in
    // the pushed V.
    take_overflow();
    push(status(software));
    i_ = true;
    // A hardware entry leaves step() before its final mask update, so the mask has to be set here;
    // otherwise an IRQ still asserted would be entered again at once.
    irq_mask_ = true;
    std::uint8_t low = read(vector);
    pc_ = word(low, read(static_cast<std::uint16_t>(vector + 1)));
}

// The low byte is read in its own statement because the order in which function arguments are
// evaluated is not fixed, and the bus must see low before high.
std::uint16_t M6502::fetch_word() {
    std::uint8_t low = read(pc_++);
    return word(low, read(pc_++));
}

// The sum is cut to eight bits, so the address stays in page zero: base 0xF0 with index 0x20 gives
// 0x10, not 0x110. The discarded read uses the address before indexing.
std::uint16_t M6502::zero_page_indexed(std::uint8_t index) {
    std::uint8_t base = read(pc_++);
    read(base);
    return static_cast<std::uint8_t>(base + index);
}

// The dummy read uses the new low byte with the old high byte: base 0x12F0 plus 0x20 is 0x1310,
// and 0x1210 is read first. Without a crossing, plain reads skip it and save a cycle, while
// callers that write pass always_dummy to pay for it regardless.
std::uint16_t M6502::absolute_indexed(std::uint8_t index, bool always_dummy) {
    std::uint16_t base = fetch_word();
    auto address = static_cast<std::uint16_t>(base + index);
    if (always_dummy || crosses(base, address))
        read(static_cast<std::uint16_t>((base & 0xFF00) | (address & 0x00FF)));
    return address;
}

// X is added to the pointer before it is followed, and both steps wrap in page zero: a pointer
// that ends up as 0xFF takes its low byte from 0xFF and its high byte from 0x00.
std::uint16_t M6502::indexed_indirect() {
    std::uint8_t pointer = read(pc_++);
    read(pointer);
    pointer = static_cast<std::uint8_t>(pointer + x_);
    std::uint8_t low = read(pointer);
    return word(low, read(static_cast<std::uint8_t>(pointer + 1)));
}

// Y is added after the pointer is followed, so unlike the X form the sum can carry into the next
// page and needs the same dummy read as absolute_indexed().
std::uint16_t M6502::indirect_indexed(bool always_dummy) {
    std::uint8_t pointer = read(pc_++);
    std::uint8_t low = read(pointer);
    std::uint16_t base = word(low, read(static_cast<std::uint8_t>(pointer + 1)));
    auto address = static_cast<std::uint16_t>(base + y_);
    if (always_dummy || crosses(base, address))
        read(static_cast<std::uint16_t>((base & 0xFF00) | (address & 0x00FF)));
    return address;
}

// Expects the operand bytes to have been read already and makes the last two accesses itself. With
// base 0x12F0, index 0x20 and value 0x0F the dummy read goes to 0x1210, the stored byte is 0x0F &
// 0x13 = 0x03, and the crossing turns the target 0x1310 into 0x0310. A base in page 0xFF stores 0,
// since the high byte plus one no longer fits in the value's eight bits.
void M6502::store_high_and(std::uint16_t base, std::uint8_t index, std::uint8_t value) {
    auto address = static_cast<std::uint16_t>(base + index);
    read(static_cast<std::uint16_t>((base & 0xFF00) | (address & 0x00FF)));
    auto stored = static_cast<std::uint8_t>(value & ((base >> 8) + 1));
    if (crosses(base, address)) address = word(static_cast<std::uint8_t>(address), stored);
    write(address, stored);
}

// Expects pc_ to be past the operand already. Taking the branch costs one extra read, a page
// crossing a second: from 0x10FE with offset 4 the reads go to 0x10FE and 0x1002 before pc_
// becomes 0x1102.
void M6502::branch(bool taken, std::int8_t offset) {
    if (!taken) return;
    read(pc_);
    auto target = static_cast<std::uint16_t>(pc_ + offset);
    if (crosses(pc_, target)) read(static_cast<std::uint16_t>((pc_ & 0xFF00) | (target & 0x00FF)));
    pc_ = target;
}

void M6502::adc(std::uint8_t m) {
    unsigned carry = c_ ? 1 : 0;
    unsigned binary = a_ + m + carry;
    if (!d_) {
        // Overflow means both operands have the same sign and the sum has the other: 0x50 + 0x50 =
        // 0xA0 sets V. It needs the old a_, so it must precede the assignment below.
        v_ = (~(a_ ^ m) & (a_ ^ binary) & 0x80) != 0;
        c_ = binary > 0xFF;
        a_ = static_cast<std::uint8_t>(binary);
        set_nz(a_);
        return;
    }
    // Decimal addition works on each digit. For 0x58 + 0x46 with carry set, low is 15 and becomes
    // 21, which carries into high = 10; that becomes 16, so C is set and a_ ends as 0x05, the 105
    // expected. Z sees the binary sum 0x9F.
    unsigned low = (a_ & 0x0F) + (m & 0x0F) + carry;
    if (low > 9) low += 6;
    unsigned high = (a_ >> 4) + (m >> 4) + (low > 0x0F ? 1 : 0);
    nz_ = static_cast<std::uint8_t>(binary);
    n_ = static_cast<std::uint8_t>(high << 4);
    v_ = (~(a_ ^ m) & (a_ ^ (high << 4)) & 0x80) != 0;
    // Kept after the N and V assignments, which need the high digit before this correction.
    if (high > 9) high += 6;
    c_ = high > 0x0F;
    a_ = static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
}

// All flags come from the binary difference in both modes; decimal mode changes only what lands in
// a_.
void M6502::sbc(std::uint8_t m) {
    unsigned borrow = c_ ? 0 : 1;
    unsigned binary = a_ - m - borrow;
    v_ = ((a_ ^ m) & (a_ ^ binary) & 0x80) != 0;
    // The subtraction is unsigned, so a borrow wraps to a huge value: 0x10 - 0x20 fails this test
    // and clears C, which means a borrow.
    c_ = binary < 0x100;
    set_nz(static_cast<std::uint8_t>(binary));
    if (!d_) {
        a_ = static_cast<std::uint8_t>(binary);
        return;
    }
    // Bit 4 of these small signed values is set exactly when they are negative. For 0x42 - 0x15
    // without borrow, low is -3 and is corrected to -9, whose low four bits are 7; high drops from
    // 3 to 2, giving 0x27.
    int low = (a_ & 0x0F) - (m & 0x0F) - static_cast<int>(borrow);
    int high = (a_ >> 4) - (m >> 4);
    if (low & 0x10) {
        low -= 6;
        --high;
    }
    if (high & 0x10) high -= 6;
    a_ = static_cast<std::uint8_t>(((high & 0x0F) << 4) | (low & 0x0F));
}

// Subtracts without borrow and ignores decimal mode; V and the register stay as they were. C set
// means reg >= m, taken as unsigned numbers.
void M6502::compare(std::uint8_t reg, std::uint8_t m) {
    c_ = reg >= m;
    set_nz(static_cast<std::uint8_t>(reg - m));
}

std::uint8_t M6502::asl(std::uint8_t m) {
    c_ = (m & 0x80) != 0;
    m = static_cast<std::uint8_t>(m << 1);
    set_nz(m);
    return m;
}

std::uint8_t M6502::lsr(std::uint8_t m) {
    c_ = (m & 0x01) != 0;
    m = static_cast<std::uint8_t>(m >> 1);
    set_nz(m);
    return m;
}

std::uint8_t M6502::rol(std::uint8_t m) {
    // The old carry is saved first, because c_ is overwritten with the outgoing bit before the
    // incoming one is needed.
    bool carry = c_;
    c_ = (m & 0x80) != 0;
    m = static_cast<std::uint8_t>((m << 1) | (carry ? 1 : 0));
    set_nz(m);
    return m;
}

std::uint8_t M6502::ror(std::uint8_t m) {
    bool carry = c_;
    c_ = (m & 0x01) != 0;
    m = static_cast<std::uint8_t>((m >> 1) | (carry ? 0x80 : 0));
    set_nz(m);
    return m;
}

// ANDs, then rotates right through carry, but C is not the bit shifted out: in binary mode it is
// bit 6 of the result, and V is bit 6 XOR bit 5. For t = 0x60 with carry clear, r is 0x30, so C is
// clear and V is set.
void M6502::arr(std::uint8_t m) {
    auto t = static_cast<std::uint8_t>(a_ & m);
    auto r = static_cast<std::uint8_t>((t >> 1) | (c_ ? 0x80 : 0));
    if (!d_) {
        a_ = r;
        set_nz(r);
        c_ = (r & 0x40) != 0;
        v_ = (((r >> 6) ^ (r >> 5)) & 1) != 0;
        return;
    }
    // Decimal: N from the carry in, Z and V from the binary result, then
    // each nibble fixed as ADC would.
    n_ = c_ ? 0x80 : 0;
    nz_ = r;
    v_ = ((t ^ r) & 0x40) != 0;
    // The test holds for a low digit of 5 or more, and the one below for a high digit of 5 or
    // more. With t = 0x55 and carry clear, r goes from 0x2A to 0x20 and then 0x80, with C set. Z
    // and V were taken from r before these changes.
    if ((t & 0x0F) + (t & 0x01) > 5) r = static_cast<std::uint8_t>((r & 0xF0) | ((r + 6) & 0x0F));
    c_ = (t & 0xF0) + (t & 0x10) > 0x50;
    if (c_) r = static_cast<std::uint8_t>(r + 0x60);
    a_ = r;
}

// One line per opcode. R: a read with its operation; W: a store; M: a
// read-modify-write (old value written back first), with an optional
// operation on the result for the combined undocumented opcodes.
#define R(mode, body)                                                                                                  \
    {                                                                                                                  \
        std::uint16_t ea = (mode);                                                                                     \
        std::uint8_t m = read(ea);                                                                                     \
        body;                                                                                                          \
    }                                                                                                                  \
    break
#define W(mode, value)                                                                                                 \
    {                                                                                                                  \
        std::uint16_t ea = (mode);                                                                                     \
        write(ea, (value));                                                                                            \
    }                                                                                                                  \
    break
// The operation sees the old value, and its result is what `after` sees as m. Shifts set their
// flags within the operation, whereas INC_M and DEC_M set none and leave that to `after`.
#define M(mode, operation, after)                                                                                      \
    {                                                                                                                  \
        std::uint16_t ea = (mode);                                                                                     \
        std::uint8_t m = read(ea);                                                                                     \
        write(ea, m);                                                                                                  \
        m = (operation);                                                                                               \
        write(ea, m);                                                                                                  \
        after;                                                                                                         \
    }                                                                                                                  \
    break
// The read does not advance pc_, so the byte after the opcode is fetched twice. A body with
// several expressions needs its own parentheses to count as one macro argument.
#define IMPLIED(body)                                                                                                  \
    {                                                                                                                  \
        read(pc_);                                                                                                     \
        body;                                                                                                          \
    }                                                                                                                  \
    break

// The condition is evaluated after the operand fetch, so that an SO edge up
// to that cycle counts.
#define BRANCH(condition)                                                                                              \
    {                                                                                                                  \
        auto offset = static_cast<std::int8_t>(read(pc_++));                                                           \
        take_overflow();                                                                                               \
        branch((condition), offset);                                                                                   \
    }                                                                                                                  \
    break

// IMM yields the operand's own address and lets R read it. The mode macros advance pc_, so they
// must be expanded exactly once; R, W and M store the result in ea for that reason.
#define IMM (pc_++)
#define ZP (read(pc_++))
#define ZPX (zero_page_indexed(x_))
#define ZPY (zero_page_indexed(y_))
#define ABS (fetch_word())
#define ABX (absolute_indexed(x_, false))
#define ABY (absolute_indexed(y_, false))
#define ABXW (absolute_indexed(x_, true))
#define ABYW (absolute_indexed(y_, true))
#define IZX (indexed_indirect())
#define IZY (indirect_indexed(false))
#define IZYW (indirect_indexed(true))

#define ORA set_nz(a_ |= m)
#define AND set_nz(a_ &= m)
#define EOR set_nz(a_ ^= m)
#define LDA set_nz(a_ = m)
#define LDX set_nz(x_ = m)
#define LDY set_nz(y_ = m)
#define LAX set_nz(a_ = x_ = m)
#define NOTHING ((void)0)
#define INC_M static_cast<std::uint8_t>(m + 1)
#define DEC_M static_cast<std::uint8_t>(m - 1)

// One call does one thing: enters an interrupt, gives up on a refused fetch, or runs an
// instruction to its end. NMI is tested first and so wins over a simultaneous IRQ, which stays
// asserted and is seen again later.
void M6502::step() {
    take_overflow();
    if (nmi_pending_) {
        nmi_pending_ = false;
        interrupt(nmi_vector, false);
        return;
    }
    if (irq_ && !irq_mask_) {
        interrupt(irq_vector, false);
        return;
    }
    // An int rather than a byte, so that the result can be compared with Bus::stop before it is
    // narrowed to an opcode. Mapped pages are read directly and cannot refuse.
    int fetched;
    if (const std::uint8_t *page = read_pages_[pc_ >> 8])
        fetched = page[pc_ & 0xFF];
    else if ((fetched = bus_.fetch(pc_)) == Bus::stop) {
        // Nothing has been counted or advanced yet, so cycle_, pc_ and last_pc_ still describe the
        // state before the instruction and the fetch can be repeated.
        stop_ = Stop::refused;
        return;
    }
    // The opcode fetch bypasses read(), so its cycle is added by hand.
    ++cycle_;
    last_pc_ = pc_++;
    const bool old_i = i_;
    bool delayed_mask = false;

    switch (static_cast<std::uint8_t>(fetched)) {
    // Loads, stores and the arithmetic and logic group.
    case 0x09: R(IMM, ORA);
    case 0x05: R(ZP, ORA);
    case 0x15: R(ZPX, ORA);
    case 0x0D: R(ABS, ORA);
    case 0x1D: R(ABX, ORA);
    case 0x19: R(ABY, ORA);
    case 0x01: R(IZX, ORA);
    case 0x11: R(IZY, ORA);
    case 0x29: R(IMM, AND);
    case 0x25: R(ZP, AND);
    case 0x35: R(ZPX, AND);
    case 0x2D: R(ABS, AND);
    case 0x3D: R(ABX, AND);
    case 0x39: R(ABY, AND);
    case 0x21: R(IZX, AND);
    case 0x31: R(IZY, AND);
    case 0x49: R(IMM, EOR);
    case 0x45: R(ZP, EOR);
    case 0x55: R(ZPX, EOR);
    case 0x4D: R(ABS, EOR);
    case 0x5D: R(ABX, EOR);
    case 0x59: R(ABY, EOR);
    case 0x41: R(IZX, EOR);
    case 0x51: R(IZY, EOR);
    case 0x69: R(IMM, adc(m));
    case 0x65: R(ZP, adc(m));
    case 0x75: R(ZPX, adc(m));
    case 0x6D: R(ABS, adc(m));
    case 0x7D: R(ABX, adc(m));
    case 0x79: R(ABY, adc(m));
    case 0x61: R(IZX, adc(m));
    case 0x71: R(IZY, adc(m));
    case 0xE9: R(IMM, sbc(m));
    case 0xEB: R(IMM, sbc(m));
    case 0xE5: R(ZP, sbc(m));
    case 0xF5: R(ZPX, sbc(m));
    case 0xED: R(ABS, sbc(m));
    case 0xFD: R(ABX, sbc(m));
    case 0xF9: R(ABY, sbc(m));
    case 0xE1: R(IZX, sbc(m));
    case 0xF1: R(IZY, sbc(m));
    case 0xC9: R(IMM, compare(a_, m));
    case 0xC5: R(ZP, compare(a_, m));
    case 0xD5: R(ZPX, compare(a_, m));
    case 0xCD: R(ABS, compare(a_, m));
    case 0xDD: R(ABX, compare(a_, m));
    case 0xD9: R(ABY, compare(a_, m));
    case 0xC1: R(IZX, compare(a_, m));
    case 0xD1: R(IZY, compare(a_, m));
    case 0xE0: R(IMM, compare(x_, m));
    case 0xE4: R(ZP, compare(x_, m));
    case 0xEC: R(ABS, compare(x_, m));
    case 0xC0: R(IMM, compare(y_, m));
    case 0xC4: R(ZP, compare(y_, m));
    case 0xCC: R(ABS, compare(y_, m));
    // N and V come straight from memory and Z from the AND, while a_ is untouched: m = 0xC0 with
    // a_ = 0x3F sets all three.
    case 0x24: R(ZP, (n_ = m, nz_ = a_ & m, v_ = (m & 0x40) != 0));
    case 0x2C: R(ABS, (n_ = m, nz_ = a_ & m, v_ = (m & 0x40) != 0));
    case 0xA9: R(IMM, LDA);
    case 0xA5: R(ZP, LDA);
    case 0xB5: R(ZPX, LDA);
    case 0xAD: R(ABS, LDA);
    case 0xBD: R(ABX, LDA);
    case 0xB9: R(ABY, LDA);
    case 0xA1: R(IZX, LDA);
    case 0xB1: R(IZY, LDA);
    case 0xA2: R(IMM, LDX);
    case 0xA6: R(ZP, LDX);
    case 0xB6: R(ZPY, LDX);
    case 0xAE: R(ABS, LDX);
    case 0xBE: R(ABY, LDX);
    case 0xA0: R(IMM, LDY);
    case 0xA4: R(ZP, LDY);
    case 0xB4: R(ZPX, LDY);
    case 0xAC: R(ABS, LDY);
    case 0xBC: R(ABX, LDY);
    case 0x85: W(ZP, a_);
    case 0x95: W(ZPX, a_);
    case 0x8D: W(ABS, a_);
    case 0x9D: W(ABXW, a_);
    case 0x99: W(ABYW, a_);
    case 0x81: W(IZX, a_);
    case 0x91: W(IZYW, a_);
    case 0x86: W(ZP, x_);
    case 0x96: W(ZPY, x_);
    case 0x8E: W(ABS, x_);
    case 0x84: W(ZP, y_);
    case 0x94: W(ZPX, y_);
    case 0x8C: W(ABS, y_);

    // Read-modify-write.
    case 0x0A: IMPLIED(a_ = asl(a_));
    case 0x06: M(ZP, asl(m), NOTHING);
    case 0x16: M(ZPX, asl(m), NOTHING);
    case 0x0E: M(ABS, asl(m), NOTHING);
    case 0x1E: M(ABXW, asl(m), NOTHING);
    case 0x2A: IMPLIED(a_ = rol(a_));
    case 0x26: M(ZP, rol(m), NOTHING);
    case 0x36: M(ZPX, rol(m), NOTHING);
    case 0x2E: M(ABS, rol(m), NOTHING);
    case 0x3E: M(ABXW, rol(m), NOTHING);
    case 0x4A: IMPLIED(a_ = lsr(a_));
    case 0x46: M(ZP, lsr(m), NOTHING);
    case 0x56: M(ZPX, lsr(m), NOTHING);
    case 0x4E: M(ABS, lsr(m), NOTHING);
    case 0x5E: M(ABXW, lsr(m), NOTHING);
    case 0x6A: IMPLIED(a_ = ror(a_));
    case 0x66: M(ZP, ror(m), NOTHING);
    case 0x76: M(ZPX, ror(m), NOTHING);
    case 0x6E: M(ABS, ror(m), NOTHING);
    case 0x7E: M(ABXW, ror(m), NOTHING);
    case 0xC6: M(ZP, DEC_M, set_nz(m));
    case 0xD6: M(ZPX, DEC_M, set_nz(m));
    case 0xCE: M(ABS, DEC_M, set_nz(m));
    case 0xDE: M(ABXW, DEC_M, set_nz(m));
    case 0xE6: M(ZP, INC_M, set_nz(m));
    case 0xF6: M(ZPX, INC_M, set_nz(m));
    case 0xEE: M(ABS, INC_M, set_nz(m));
    case 0xFE: M(ABXW, INC_M, set_nz(m));

    // Register transfers, flags, increments.
    case 0xAA: IMPLIED(set_nz(x_ = a_));
    case 0xA8: IMPLIED(set_nz(y_ = a_));
    case 0x8A: IMPLIED(set_nz(a_ = x_));
    case 0x98: IMPLIED(set_nz(a_ = y_));
    case 0xBA: IMPLIED(set_nz(x_ = s_));
    case 0x9A: IMPLIED(s_ = x_);
    case 0xE8: IMPLIED(set_nz(++x_));
    case 0xC8: IMPLIED(set_nz(++y_));
    case 0xCA: IMPLIED(set_nz(--x_));
    case 0x88: IMPLIED(set_nz(--y_));
    case 0x18: IMPLIED(c_ = false);
    case 0x38: IMPLIED(c_ = true);
    case 0x58: IMPLIED((i_ = false, delayed_mask = true));
    case 0x78: IMPLIED((i_ = true, delayed_mask = true));
    case 0xB8: IMPLIED(v_ = false);
    case 0xD8: IMPLIED(d_ = false);
    case 0xF8: IMPLIED(d_ = true);
    case 0xEA:
    case 0x1A:
    case 0x3A:
    case 0x5A:
    case 0x7A:
    case 0xDA:
    case 0xFA: IMPLIED(NOTHING);

    // Stack, jumps, interrupts.
    case 0x48: IMPLIED(push(a_));
    // The edge check runs after the dummy read and before status() builds the byte, so an edge
    // before the push cycle still reaches the stacked V.
    case 0x08: IMPLIED((take_overflow(), push(status(true))));
    // The extra read is made at the current stack pointer, before pull() increments it.
    case 0x68: IMPLIED((read(stack(s_)), set_nz(a_ = pull())));
    case 0x28: IMPLIED((read(stack(s_)), set_status(pull()), delayed_mask = true));
    case 0x4C: pc_ = fetch_word(); break;
    case 0x6C: {
        std::uint16_t pointer = fetch_word();
        std::uint8_t low = read(pointer);
        // The high byte is fetched without a carry into the page: a pointer of 0x12FF takes it
        // from 0x1200, not 0x1300.
        pc_ = word(low, read(static_cast<std::uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF))));
    } break;
    case 0x20: {
        std::uint8_t low = read(pc_++);
        read(stack(s_));
        // At this point pc_ is past the low operand only, so the pushed address is that of the
        // high operand: a call at 0x1000 pushes 0x1002. The high operand is read after both
        // pushes.
        push(static_cast<std::uint8_t>(pc_ >> 8));
        push(static_cast<std::uint8_t>(pc_));
        pc_ = word(low, read(pc_));
    } break;
    case 0x60: {
        read(pc_);
        read(stack(s_));
        std::uint8_t low = pull();
        pc_ = word(low, pull());
        // Steps over the last byte of the call, whose address was pushed: 0x1002 is read and
        // execution resumes at 0x1003.
        read(pc_++);
    } break;
    case 0x40: {
        read(pc_);
        read(stack(s_));
        set_status(pull());
        std::uint8_t low = pull();
        pc_ = word(low, pull());
    } break;
    case 0x00: interrupt(irq_vector, true); break;

    // Branches; V may be set by SO up to the operand fetch.
    case 0x10: BRANCH(!(n_ & 0x80));
    case 0x30: BRANCH((n_ & 0x80) != 0);
    case 0x50: BRANCH(!v_);
    case 0x70: BRANCH(v_);
    case 0x90: BRANCH(!c_);
    case 0xB0: BRANCH(c_);
    case 0xD0: BRANCH(nz_ != 0);
    case 0xF0: BRANCH(nz_ == 0);

    // Undocumented, stable.
    case 0x07: M(ZP, asl(m), ORA);
    case 0x17: M(ZPX, asl(m), ORA);
    case 0x03: M(IZX, asl(m), ORA);
    case 0x13: M(IZYW, asl(m), ORA);
    case 0x0F: M(ABS, asl(m), ORA);
    case 0x1F: M(ABXW, asl(m), ORA);
    case 0x1B: M(ABYW, asl(m), ORA);
    case 0x27: M(ZP, rol(m), AND);
    case 0x37: M(ZPX, rol(m), AND);
    case 0x23: M(IZX, rol(m), AND);
    case 0x33: M(IZYW, rol(m), AND);
    case 0x2F: M(ABS, rol(m), AND);
    case 0x3F: M(ABXW, rol(m), AND);
    case 0x3B: M(ABYW, rol(m), AND);
    case 0x47: M(ZP, lsr(m), EOR);
    case 0x57: M(ZPX, lsr(m), EOR);
    case 0x43: M(IZX, lsr(m), EOR);
    case 0x53: M(IZYW, lsr(m), EOR);
    case 0x4F: M(ABS, lsr(m), EOR);
    case 0x5F: M(ABXW, lsr(m), EOR);
    case 0x5B: M(ABYW, lsr(m), EOR);
    // The bit rotated out becomes the carry that adc() adds: m = 0x03 with carry clear is stored
    // as 0x01, and a_ then grows by 2.
    case 0x67: M(ZP, ror(m), adc(m));
    case 0x77: M(ZPX, ror(m), adc(m));
    case 0x63: M(IZX, ror(m), adc(m));
    case 0x73: M(IZYW, ror(m), adc(m));
    case 0x6F: M(ABS, ror(m), adc(m));
    case 0x7F: M(ABXW, ror(m), adc(m));
    case 0x7B: M(ABYW, ror(m), adc(m));
    case 0xC7: M(ZP, DEC_M, compare(a_, m));
    case 0xD7: M(ZPX, DEC_M, compare(a_, m));
    case 0xC3: M(IZX, DEC_M, compare(a_, m));
    case 0xD3: M(IZYW, DEC_M, compare(a_, m));
    case 0xCF: M(ABS, DEC_M, compare(a_, m));
    case 0xDF: M(ABXW, DEC_M, compare(a_, m));
    case 0xDB: M(ABYW, DEC_M, compare(a_, m));
    // Incrementing leaves C alone, so sbc() borrows according to the carry from before the
    // instruction.
    case 0xE7: M(ZP, INC_M, sbc(m));
    case 0xF7: M(ZPX, INC_M, sbc(m));
    case 0xE3: M(IZX, INC_M, sbc(m));
    case 0xF3: M(IZYW, INC_M, sbc(m));
    case 0xEF: M(ABS, INC_M, sbc(m));
    case 0xFF: M(ABXW, INC_M, sbc(m));
    case 0xFB: M(ABYW, INC_M, sbc(m));
    case 0x87: W(ZP, a_ & x_);
    case 0x97: W(ZPY, a_ & x_);
    case 0x83: W(IZX, a_ & x_);
    case 0x8F: W(ABS, a_ & x_);
    case 0xA7: R(ZP, LAX);
    case 0xB7: R(ZPY, LAX);
    case 0xA3: R(IZX, LAX);
    case 0xB3: R(IZY, LAX);
    case 0xAF: R(ABS, LAX);
    case 0xBF: R(ABY, LAX);
    case 0x0B:
    case 0x2B: R(IMM, (AND, c_ = (a_ & 0x80) != 0));
    case 0x4B: R(IMM, (a_ &= m, a_ = lsr(a_)));
    case 0x6B: R(IMM, arr(m));
    // C is computed first because the second expression overwrites x_. The incoming carry plays no
    // part: a_ = 0xFF, x_ = 0x0F and m = 0x10 clear C and give x_ = 0xFF.
    case 0xCB: R(IMM, (c_ = (a_ & x_) >= m, set_nz(x_ = static_cast<std::uint8_t>((a_ & x_) - m))));
    case 0x80:
    case 0x82:
    case 0x89:
    case 0xC2:
    // The value is dropped, but the operand is still consumed and the access still reaches memory
    // or the bus, as in the longer forms below.
    case 0xE2: R(IMM, (void)m);
    case 0x04:
    case 0x44:
    case 0x64: R(ZP, (void)m);
    case 0x14:
    case 0x34:
    case 0x54:
    case 0x74:
    case 0xD4:
    case 0xF4: R(ZPX, (void)m);
    case 0x0C: R(ABS, (void)m);
    case 0x1C:
    case 0x3C:
    case 0x5C:
    case 0x7C:
    case 0xDC:
    case 0xFC: R(ABX, (void)m);

    // Undocumented, unstable on real parts.
    case 0x8B: R(IMM, set_nz(a_ = static_cast<std::uint8_t>((a_ | 0xEE) & x_ & m)));
    case 0xAB: R(IMM, set_nz(a_ = x_ = static_cast<std::uint8_t>((a_ | 0xEE) & m)));
    case 0xBB: R(ABY, set_nz(a_ = x_ = s_ = static_cast<std::uint8_t>(m & s_)));
    case 0x9F: store_high_and(fetch_word(), y_, a_ & x_); break;
    case 0x9E: store_high_and(fetch_word(), y_, x_); break;
    case 0x9C: store_high_and(fetch_word(), x_, y_); break;
    case 0x9B:
        // The stack pointer really changes here, and its new value is what store_high_and()
        // combines with the high byte.
        s_ = a_ & x_;
        store_high_and(fetch_word(), y_, s_);
        break;
    case 0x93: {
        std::uint8_t pointer = read(pc_++);
        std::uint8_t low = read(pointer);
        // The pointer is followed by hand rather than with indirect_indexed(), because
        // store_high_and() needs the address before Y is added and makes the dummy read itself.
        store_high_and(word(low, read(static_cast<std::uint8_t>(pointer + 1))), y_, a_ & x_);
    } break;

    // JAM: the processor halts until reset.
    default:
        // Puts pc_ back on the opcode, so registers() shows the halting instruction; the cycle of
        // its fetch stays counted.
        --pc_;
        jammed_ = true;
        stop_ = Stop::jammed;
        break;
    }
    irq_mask_ = delayed_mask ? old_i : i_;
}

} // namespace vestrik::emu
