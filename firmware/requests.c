#include "requests.h"

#include <stdint.h>

#include "clock.h"
#include "isp.h"
#include "line.h"
#include "protocol.h"

/* A checked write has failed since the lines were last raised or released. */
static uint8_t write_failed;

void requests_reset(void) { write_failed = 0; }

static uint16_t word_at(uint8_t at) {
    return request_byte(at) | (uint16_t)(request_byte((uint8_t)(at + 1)) << 8);
}

static uint32_t long_at(uint8_t at) {
    return word_at(at) | ((uint32_t)word_at((uint8_t)(at + 2)) << 16);
}

static uint8_t ones(uint8_t bits) {
    uint8_t count = 0;
    for (; bits != 0; bits >>= 1) count += bits & 1;
    return count;
}

/* An instruction's spec byte and its bytes: what it sends and what it answers. */
struct shape {
    uint8_t sent;     /* bytes in the request */
    uint16_t answers; /* bytes in the answer */
    uint8_t has_page; /* a page count follows the bytes */
};

/* The shape of the spec byte `spec`; 0 where it is not one (an empty one is, where allowed). */
static uint8_t shape_of(uint8_t spec, uint8_t may_be_empty, struct shape* shape) {
    const uint8_t length = spec & SPEC_LENGTH;
    const uint8_t clocked = spec >> SPEC_CLOCKED_SHIFT;
    shape->has_page = (spec & SPEC_PAGE) != 0;
    if (length == 0) {
        shape->sent = 0;
        shape->answers = 0;
        return may_be_empty && spec == 0;
    }
    if (length > 4 || (clocked >> length) != 0) return 0;
    shape->sent = (uint8_t)(length - ones(clocked));
    shape->answers = clocked != 0 ? 1 : 0;
    return 1;
}

/* The item at `*at`, its bytes checked against the body's `end`; its answer's length added to
 * `*answers`. 0 for an item that is not one. */
static uint8_t check_item(uint8_t* at, uint8_t end, uint16_t* answers) {
    const uint8_t kind = request_byte(*at);
    struct shape shape;
    uint16_t need = 1;
    if (kind == ITEM_INSTRUCTION) {
        if (*at + 2 > end || !shape_of(request_byte((uint8_t)(*at + 1)), 0, &shape)) return 0;
        need = 2 + shape.sent;
        if (shape.has_page) {
            if (*at + need + 2 > end) return 0;
            const uint16_t page = word_at((uint8_t)(*at + need));
            if (page == 0 || page > MAX_ANSWER) return 0;
            shape.answers += page;
            need += 2;
        }
        *answers += shape.answers;
    } else if (kind == ITEM_CHECKED_WRITE) {
        if (*at + 2 > end || !shape_of(request_byte((uint8_t)(*at + 1)), 1, &shape) ||
            shape.has_page)
            return 0;
        need = 2 + shape.sent;
        if (*at + need + 1 > end) return 0;
        const uint8_t read_spec = request_byte((uint8_t)(*at + need));
        if (!shape_of(read_spec, 0, &shape) || shape.has_page || shape.answers == 0) return 0;
        need += 1 + shape.sent;
        if (*at + need + 4 > end || request_byte((uint8_t)(*at + need + 1)) == 0) return 0;
        need += 4;
        *answers += 2;
    } else if (kind == ITEM_HOLD) {
        need = 5;
    } else {
        return 0;
    }
    if (*at + need > end) return 0;
    *at = (uint8_t)(*at + need);
    return 1;
}

/* The answer's data length of a well-formed batch, or -1. */
static int16_t check_batch(uint8_t end) {
    uint16_t answers = 0;
    for (uint8_t at = HOST_HEADER; at < end;) {
        if (!check_item(&at, end, &answers)) return -1;
        if (answers > MAX_ANSWER - 3 - CRC_BYTES) return -1;
    }
    return (int16_t)answers;
}

/* The instruction whose spec byte is at `*at`, on the lines; `*at` moves past its bytes. Its
 * answer: the last byte clocked in. */
static uint8_t run_instruction(uint8_t* at) {
    const uint8_t spec = request_byte(*at);
    uint8_t from = (uint8_t)(*at + 1);
    const uint8_t length = spec & SPEC_LENGTH;
    uint8_t clocked = spec >> SPEC_CLOCKED_SHIFT;
    uint8_t answer = 0;
    for (uint8_t i = 0; i < length; ++i, clocked >>= 1) {
        if ((clocked & 1) != 0)
            answer = isp_receive();
        else
            isp_send(request_byte(from++));
    }
    *at = from;
    return answer;
}

static void wait_ticks(uint32_t since, uint32_t ticks) {
    while (!clock_passed(since, ticks)) give_way();
}

static void instruction_item(uint8_t* at) {
    const uint8_t spec = request_byte(*at);
    const uint8_t answer = run_instruction(at);
    if ((spec >> SPEC_CLOCKED_SHIFT) != 0) answer_put(answer);
    if ((spec & SPEC_PAGE) == 0) return;
    uint16_t page = word_at(*at);
    *at = (uint8_t)(*at + 2);
    while (page-- != 0) answer_put(isp_receive());
}

/* The bytes an instruction sends before the first it clocks in. */
static uint8_t bytes_before_answer(uint8_t spec) {
    uint8_t bytes = 0;
    for (uint8_t clocked = spec >> SPEC_CLOCKED_SHIFT; (clocked & 1) == 0; clocked >>= 1) ++bytes;
    return bytes;
}

static void skip_instruction(uint8_t* at) {
    struct shape shape;
    shape_of(request_byte(*at), 1, &shape);
    *at = (uint8_t)(*at + 1 + shape.sent);
}

/* The write, then its read-back until the chip answers what was written or the read-backs are
 * spent; after one has failed, each is skipped. The first read-back's answer byte begins no
 * sooner than the time given after the write's last bit: the bytes before it go out during
 * that time. */
static void checked_write_item(uint8_t* at) {
    if (write_failed) {
        skip_instruction(at);
        skip_instruction(at);
        *at = (uint8_t)(*at + 4);
        answer_put(WRITE_SKIPPED);
        answer_put(0);
        return;
    }
    const uint8_t writes = (request_byte(*at) & SPEC_LENGTH) != 0;
    if (writes)
        run_instruction(at);
    else
        *at = (uint8_t)(*at + 1);
    const uint32_t written = clock_ticks();
    const uint8_t read_at = *at;
    skip_instruction(at);
    const uint8_t expected = request_byte(*at);
    const uint8_t read_backs = request_byte((uint8_t)(*at + 1));
    const uint16_t first_us = word_at((uint8_t)(*at + 2));
    *at = (uint8_t)(*at + 4);
    if (writes) {
        const uint32_t until = clock_us(first_us);
        const uint32_t head = isp_sending_ticks(bytes_before_answer(request_byte(read_at)));
        if (until > head) wait_ticks(written, until - head);
    }
    uint8_t tries = 0, answer;
    do {
        uint8_t from = read_at;
        answer = run_instruction(&from);
        ++tries;
    } while (answer != expected && tries < read_backs);
    const uint8_t matched = answer == expected;
    if (!matched) write_failed = 1;
    const uint8_t shown = tries > WRITE_TRIES ? WRITE_TRIES : tries;
    answer_put((uint8_t)((matched ? 0 : WRITE_MISMATCHED) | shown));
    answer_put(answer);
}

/* At least `us` microseconds, a second at a time (what the tick count holds). */
static void hold_us(uint32_t us) {
    while (us != 0) {
        const uint32_t step = us > 1000000UL ? 1000000UL : us;
        wait_ticks(clock_ticks(), clock_us(step));
        us -= step;
    }
}

static void batch(uint8_t kind, uint8_t seq, uint8_t end) {
    const int16_t answers = check_batch(end);
    if (answers < 0) {
        request_done();
        answer_begin(kind | ANSWER_BIT, seq, RESULT_MALFORMED, 0);
        answer_end();
        return;
    }
    answer_begin(kind | ANSWER_BIT, seq, RESULT_DONE, (uint16_t)answers);
    for (uint8_t at = HOST_HEADER; at < end;) {
        const uint8_t item = request_byte(at++);
        if (item == ITEM_INSTRUCTION) {
            instruction_item(&at);
        } else if (item == ITEM_CHECKED_WRITE) {
            checked_write_item(&at);
        } else {
            hold_us(long_at(at));
            at = (uint8_t)(at + 4);
        }
    }
    request_done();
    answer_end();
}

/* RAISE: flags, settle in microseconds, then the low, sending-high and receiving-high phases
 * in cycles. */
static uint8_t raise(uint8_t end) {
    if (end != HOST_HEADER + 11) return RESULT_MALFORMED;
    const struct isp_phases phases = {word_at(HOST_HEADER + 5), word_at(HOST_HEADER + 7),
                                      word_at(HOST_HEADER + 9)};
    isp_configure(&phases, (request_byte(HOST_HEADER) & RAISE_ACTIVE_HIGH) != 0);
    isp_raise();
    write_failed = 0;
    hold_us(long_at(HOST_HEADER + 1));
    return RESULT_DONE;
}

static uint8_t release(uint8_t end) {
    if (end != HOST_HEADER) return RESULT_MALFORMED;
    isp_release();
    write_failed = 0;
    return RESULT_DONE;
}

void execute_request(void) {
    const uint8_t kind = request_byte(0);
    const uint8_t seq = request_byte(1);
    const uint8_t end = request_length();
    if (kind == KIND_BATCH) {
        batch(kind, seq, end);
        return;
    }
    uint8_t result = RESULT_UNKNOWN;
    if (kind == KIND_RAISE)
        result = raise(end);
    else if (kind == KIND_RELEASE)
        result = release(end);
    request_done();
    answer_begin(kind | ANSWER_BIT, seq, result, 0);
    answer_end();
}
