#include "batch.h"

#include "clock.h"
#include "isp.h"
#include "items.h"
#include "line.h"
#include "protocol.h"
#include "requests.h"

/* A checked write has failed since the lines were last raised or released. */
static uint8_t write_failed;

void batch_new_lines(void) { write_failed = 0; }

/* The instruction on the lines; its answer is the last byte clocked in. */
static uint8_t run(const struct instruction* instruction) {
    if (!isp_slow) return isp_run_fast(instruction);
    const uint8_t length = instruction->form & FORM_LENGTH;
    uint8_t clocked = instruction->form >> FORM_CLOCKED_SHIFT;
    const uint8_t* sent = instruction->sent;
    uint8_t answer = 0;
    for (uint8_t i = 0; i < length; ++i, clocked >>= 1) {
        if ((clocked & 1) != 0)
            answer = isp_receive_slow();
        else
            isp_send_slow(*sent++);
    }
    return answer;
}

void wait_ticks(uint32_t since, uint32_t ticks) {
    while (!clock_passed(since, ticks)) {
        give_way();
        requests_meanwhile();
    }
}

/* At least `us` microseconds, a second at a time (what the tick count holds). */
void hold_us(uint32_t us) {
    while (us != 0) {
        const uint32_t step = us > 1000000UL ? 1000000UL : us;
        wait_ticks(clock_ticks(), clock_us(step));
        us -= step;
    }
}

/* A checked write's answer waits until the next write's cycle has begun, so that putting it
 * costs nothing of the chip's time; so does loading the item after it. */
static struct { uint8_t waiting, state, byte; } held;

static void put_held(void) {
    if (!held.waiting) return;
    held.waiting = 0;
    answer_put(held.state);
    answer_put(held.byte);
}

/* The batch's item after the one running, where it is a checked write: loaded during the
 * running one's wait. */
static struct checked_write jobs[2];
static uint8_t next_loaded, next_at;

static uint8_t is_checked_write(uint8_t item) {
    return item == ITEM_CHECKED_WRITE || item == ITEM_WRITE_AGAIN;
}

static void load_next(uint8_t at, uint8_t end, const struct checked_write* running,
                      struct checked_write* into) {
    next_loaded = 0;
    if (at >= end || !is_checked_write(request_byte(at))) return;
    next_at = load_checked_write(request_byte(at), (uint8_t)(at + 1), into, running);
    next_loaded = 1;
}

/* The write, then its read-back until the chip answers what was written or the read-backs are
 * spent; after one has failed, each is skipped. The first read-back's answer byte begins no
 * sooner than the time given after the write's last bit: the bytes before it go out during
 * that time. */
static void checked_write(const struct checked_write* job, uint8_t at, uint8_t end,
                          struct checked_write* next) {
    if (write_failed) {
        put_held();
        answer_put(WRITE_SKIPPED);
        answer_put(0);
        load_next(at, end, job, next);
        return;
    }
    const uint8_t writes = (job->write.form & FORM_LENGTH) != 0;
    if (writes) run(&job->write);
    const uint32_t written = clock_ticks();
    put_held();
    load_next(at, end, job, next);
    if (writes) {
        const uint32_t until = clock_us(job->first_us);
        const uint16_t head = isp_sending_ticks[job->head];
        if (until > head) wait_ticks(written, until - head);
    }
    uint8_t tries = 0, answer;
    do {
        answer = run(&job->read_back);
        ++tries;
    } while (answer != job->expected && tries < job->read_backs);
    const uint8_t matched = answer == job->expected;
    if (!matched) write_failed = 1;
    held.state =
        (uint8_t)((matched ? 0 : WRITE_MISMATCHED) | (tries > WRITE_TRIES ? WRITE_TRIES : tries));
    held.byte = answer;
    held.waiting = 1;
}

static uint8_t instruction_item(uint8_t at) {
    struct instruction instruction;
    at = load_instruction(at, &instruction);
    put_held();
    const uint8_t answer = run(&instruction);
    if ((instruction.form >> FORM_CLOCKED_SHIFT) != 0) answer_put(answer);
    for (uint16_t page = instruction.page; page != 0; --page) {
        answer_add(isp_receive());
        if ((page & 7) == 1) answer_commit();
    }
    return at;
}

/* A sequence: its instructions one after another, each answered as it is done (sent a few at
 * a time). */
static uint8_t sequence_item(uint8_t at) {
    struct instruction instruction;
    const uint8_t form = request_byte(at);
    uint8_t count = request_byte((uint8_t)(at + 1));
    const uint8_t answers = (form >> FORM_CLOCKED_SHIFT) != 0;
    instruction.page = 0;
    at = (uint8_t)(at + 2);
    put_held();
    for (; count != 0; --count) {
        at = load_sent(at, form, &instruction);
        const uint8_t answer = run(&instruction);
        if (!answers) continue;
        answer_add(answer);
        if ((count & 3) == 1) answer_commit();
    }
    return at;
}

void run_items(uint8_t end) {
    uint8_t current = 0;
    next_loaded = 0;
    held.waiting = 0;
    for (uint8_t at = HOST_HEADER; at < end;) {
        const uint8_t item = request_byte(at);
        if (is_checked_write(item)) {
            struct checked_write* job = &jobs[current];
            if (next_loaded)
                at = next_at;
            else
                at = load_checked_write(item, (uint8_t)(at + 1), job, &jobs[current ^ 1]);
            checked_write(job, at, end, &jobs[current ^ 1]);
            current ^= 1;
        } else if (item == ITEM_INSTRUCTION) {
            at = instruction_item((uint8_t)(at + 1));
        } else if (item == ITEM_SEQUENCE) {
            at = sequence_item((uint8_t)(at + 1));
        } else {
            put_held();
            hold_us(load_hold((uint8_t)(at + 1)));
            at = (uint8_t)(at + 5);
        }
    }
    put_held();
}
