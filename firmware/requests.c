#include "requests.h"

#include <stdint.h>

#include "batch.h"
#include "isp.h"
#include "items.h"
#include "line.h"
#include "protocol.h"

/* The batch after the one running, checked an item at a time during its waits. */
enum { AHEAD_NONE, AHEAD_CHECKING, AHEAD_WELL_FORMED, AHEAD_MALFORMED, AHEAD_NOT_A_BATCH };
static struct {
    uint8_t state;
    uint16_t base;
    struct batch_check check;
} ahead;
static uint16_t running_base;

void requests_reset(void) {
    batch_new_lines();
    ahead.state = AHEAD_NONE;
}

static void check_ahead(void) {
    items_of(ahead.base);
    const int8_t step = check_step(&ahead.check);
    items_of(running_base);
    if (step <= 0) ahead.state = step == 0 ? AHEAD_WELL_FORMED : AHEAD_MALFORMED;
}

void requests_meanwhile(void) {
    if (ahead.state == AHEAD_NONE) {
        uint8_t length;
        if (!request_after(&ahead.base, &length)) return;
        if (rx_buf[ahead.base & (RX_RING - 1)] != KIND_BATCH) {
            ahead.state = AHEAD_NOT_A_BATCH;
            return;
        }
        check_begin(&ahead.check, length);
        ahead.state = AHEAD_CHECKING;
    }
    if (ahead.state == AHEAD_CHECKING) check_ahead();
}

/* The answer's data length of the batch waiting, or -1 where it is not well formed: as far as
 * it was checked ahead, and the rest now. */
static int16_t checked(uint8_t end) {
    if (ahead.state == AHEAD_NONE || ahead.base != request_base) {
        ahead.base = request_base;
        check_begin(&ahead.check, end);
        ahead.state = AHEAD_CHECKING;
    }
    while (ahead.state == AHEAD_CHECKING) check_ahead();
    const int16_t answers = ahead.state == AHEAD_WELL_FORMED ? (int16_t)ahead.check.answers : -1;
    ahead.state = AHEAD_NONE;
    return answers;
}

static void batch(uint8_t kind, uint8_t seq, uint8_t end) {
    const int16_t answers = checked(end);
    if (answers < 0) {
        request_done();
        answer_begin(kind | ANSWER_BIT, seq, RESULT_MALFORMED, 0);
        answer_end();
        return;
    }
    answer_begin(kind | ANSWER_BIT, seq, RESULT_DONE, (uint16_t)answers);
    run_items(end);
    request_done();
    answer_end();
}

static uint16_t word_at(uint8_t at) {
    return request_byte(at) | (uint16_t)(request_byte((uint8_t)(at + 1)) << 8);
}

/* RAISE: flags, settle in microseconds, then the low, sending-high and receiving-high phases
 * in cycles. */
static uint8_t raise(uint8_t end) {
    if (end != HOST_HEADER + 11) return RESULT_MALFORMED;
    const struct isp_phases phases = {word_at(HOST_HEADER + 5), word_at(HOST_HEADER + 7),
                                      word_at(HOST_HEADER + 9)};
    isp_configure(&phases, (request_byte(HOST_HEADER) & RAISE_ACTIVE_HIGH) != 0);
    isp_raise();
    batch_new_lines();
    hold_us(load_hold(HOST_HEADER + 1));
    return RESULT_DONE;
}

static uint8_t release(uint8_t end) {
    if (end != HOST_HEADER) return RESULT_MALFORMED;
    isp_release();
    batch_new_lines();
    return RESULT_DONE;
}

void execute_request(void) {
    const uint8_t kind = request_byte(0);
    const uint8_t seq = request_byte(1);
    const uint8_t end = request_length();
    running_base = request_base;
    items_of(running_base);
    if (kind == KIND_BATCH) {
        batch(kind, seq, end);
        return;
    }
    ahead.state = AHEAD_NONE;
    uint8_t result = RESULT_UNKNOWN;
    if (kind == KIND_RAISE)
        result = raise(end);
    else if (kind == KIND_RELEASE)
        result = release(end);
    request_done();
    answer_begin(kind | ANSWER_BIT, seq, result, 0);
    answer_end();
}
