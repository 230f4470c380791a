#include "items.h"

#include "line.h"
#include "protocol.h"

static uint16_t base;

void items_of(uint16_t request_base) { base = request_base; }

static uint8_t byte_at(uint8_t at) { return rx_buf[(base + at) & (RX_RING - 1)]; }

static uint16_t word_at(uint8_t at) {
    return byte_at(at) | (uint16_t)(byte_at((uint8_t)(at + 1)) << 8);
}

static uint8_t ones(uint8_t bits) {
    uint8_t count = 0;
    for (; bits != 0; bits >>= 1) count += bits & 1;
    return count;
}

/* The bytes an instruction of form byte `form` sends; 0xFF where `form` is none (an empty one
 * is, where allowed: a checked write with no write). */
static uint8_t sent_by(uint8_t form, uint8_t may_be_empty) {
    const uint8_t length = form & FORM_LENGTH;
    const uint8_t clocked = form >> FORM_CLOCKED_SHIFT;
    if (length == 0) return may_be_empty && form == 0 ? 0 : 0xFF;
    if (length > 4 || (clocked >> length) != 0) return 0xFF;
    return (uint8_t)(length - ones(clocked));
}

void check_begin(struct batch_check* check, uint8_t end) {
    check->at = HOST_HEADER;
    check->end = end;
    check->answers = 0;
    check->write_form = check->read_form = 0;
}

/* The bytes an instruction item takes after its kind (its answer's added), 0 for none. */
static uint8_t instruction_bytes(struct batch_check* check) {
    const uint8_t form = byte_at(check->at + 1);
    const uint8_t sent = sent_by(form, 0);
    if (sent == 0xFF) return 0;
    uint8_t bytes = 1 + sent;
    check->answers += (form >> FORM_CLOCKED_SHIFT) != 0 ? 1 : 0;
    if ((form & FORM_PAGE) != 0) {
        if (check->at + 1 + bytes + 2 > check->end) return 0;
        const uint16_t page = word_at((uint8_t)(check->at + 1 + bytes));
        if (page == 0 || page > MAX_ANSWER) return 0;
        check->answers += page;
        bytes += 2;
    }
    return bytes;
}

/* The same of a checked write: its write, its read-back (which answers, with no page), the
 * expected byte, the read-backs (at least one) and the wait. */
static uint8_t checked_write_bytes(struct batch_check* check) {
    const uint8_t write_form = byte_at(check->at + 1);
    const uint8_t write_sent = sent_by(write_form, 1);
    if (write_sent == 0xFF || (write_form & FORM_PAGE) != 0) return 0;
    const uint8_t read_at = (uint8_t)(check->at + 2 + write_sent);
    if (read_at >= check->end) return 0;
    const uint8_t read_form = byte_at(read_at);
    const uint8_t read_sent = sent_by(read_form, 0);
    if (read_sent == 0xFF || (read_form & FORM_PAGE) != 0 || (read_form >> FORM_CLOCKED_SHIFT) == 0)
        return 0;
    const uint8_t bytes = 2 + write_sent + read_sent + 4;
    if (check->at + 1 + bytes > check->end || byte_at((uint8_t)(read_at + 1 + read_sent + 1)) == 0)
        return 0;
    check->write_form = write_form;
    check->read_form = read_form;
    check->answers += 2;
    return bytes;
}

/* The same of a sequence: a form (no page), a count, then each instruction's bytes sent. */
static uint8_t sequence_bytes(struct batch_check* check) {
    if (check->at + 3 > check->end) return 0;
    const uint8_t form = byte_at(check->at + 1);
    const uint8_t count = byte_at(check->at + 2);
    const uint8_t sent = sent_by(form, 0);
    if (sent == 0xFF || (form & FORM_PAGE) != 0 || count == 0) return 0;
    const uint16_t bytes = 2 + (uint16_t)count * sent;
    if (bytes > 0xFF) return 0;
    if ((form >> FORM_CLOCKED_SHIFT) != 0) check->answers += count;
    return (uint8_t)bytes;
}

/* The same of a checked write shaped as the last: its bytes sent and the expected byte. */
static uint8_t write_again_bytes(struct batch_check* check) {
    if (check->read_form == 0) return 0;
    check->answers += 2;
    return sent_by(check->write_form, 1) + sent_by(check->read_form, 0) + 1;
}

int8_t check_step(struct batch_check* check) {
    if (check->at >= check->end) return 0;
    const uint8_t kind = byte_at(check->at);
    uint8_t bytes = 0;
    if (kind == ITEM_INSTRUCTION && check->at + 2 <= check->end)
        bytes = instruction_bytes(check);
    else if (kind == ITEM_CHECKED_WRITE && check->at + 2 <= check->end)
        bytes = checked_write_bytes(check);
    else if (kind == ITEM_WRITE_AGAIN)
        bytes = write_again_bytes(check);
    else if (kind == ITEM_SEQUENCE)
        bytes = sequence_bytes(check);
    else if (kind == ITEM_HOLD)
        bytes = 4;
    if (bytes == 0 || check->at + 1 + bytes > check->end ||
        check->answers > MAX_ANSWER - 3 - CRC_BYTES)
        return -1;
    check->at = (uint8_t)(check->at + 1 + bytes);
    return check->at < check->end ? 1 : 0;
}

uint8_t load_sent(uint8_t at, uint8_t form, struct instruction* instruction) {
    const uint8_t sent = sent_by(form, 1);
    instruction->form = form;
    for (uint8_t i = 0; i < sent; ++i) instruction->sent[i] = byte_at(at++);
    return at;
}

uint8_t load_instruction(uint8_t at, struct instruction* instruction) {
    at = load_sent((uint8_t)(at + 1), byte_at(at), instruction);
    instruction->page = 0;
    if ((instruction->form & FORM_PAGE) != 0) {
        instruction->page = word_at(at);
        at = (uint8_t)(at + 2);
    }
    return at;
}

/* The bytes an instruction sends before the first it clocks in. */
static uint8_t bytes_before_answer(uint8_t form) {
    uint8_t bytes = 0;
    for (uint8_t clocked = form >> FORM_CLOCKED_SHIFT; (clocked & 1) == 0; clocked >>= 1) ++bytes;
    return bytes;
}

uint8_t load_checked_write(uint8_t kind, uint8_t at, struct checked_write* write,
                           const struct checked_write* shaped_as) {
    if (kind == ITEM_WRITE_AGAIN) {
        at = load_sent(at, shaped_as->write.form, &write->write);
        at = load_sent(at, shaped_as->read_back.form, &write->read_back);
        write->expected = byte_at(at);
        write->read_backs = shaped_as->read_backs;
        write->first_us = shaped_as->first_us;
        write->head = shaped_as->head;
        return (uint8_t)(at + 1);
    }
    at = load_instruction(at, &write->write);
    at = load_instruction(at, &write->read_back);
    write->expected = byte_at(at);
    write->read_backs = byte_at((uint8_t)(at + 1));
    write->first_us = word_at((uint8_t)(at + 2));
    write->head = bytes_before_answer(write->read_back.form);
    return (uint8_t)(at + 4);
}

uint32_t load_hold(uint8_t at) {
    return word_at(at) | ((uint32_t)word_at((uint8_t)(at + 2)) << 16);
}
