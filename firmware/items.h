/* A batch's items as the request carries them (docs/firmware-protocol.md): checked whole
 * before any runs (at once, or an item at a time while the request before it waits on the
 * chip), then taken one by one out of the receive ring into these structures. */
#ifndef KELPOR_FIRMWARE_ITEMS_H
#define KELPOR_FIRMWARE_ITEMS_H

#include <stdint.h>

/* An instruction: its form byte (length, page, the bytes clocked in), the bytes it sends in
 * order, and the page it clocks in after them. */
struct instruction {
    uint8_t form;
    uint8_t sent[4];
    uint16_t page;
};

struct checked_write {
    struct instruction write, read_back;
    uint8_t expected, read_backs;
    uint16_t first_us;
    uint8_t head; /* bytes the read-back sends before its answer */
};

/* Where the request the items are read from begins in the receive ring. */
void items_of(uint16_t request_base);

/* A batch's check, an item at a time: from the body's byte HOST_HEADER up to `end`. */
struct batch_check {
    uint8_t at, end;
    uint16_t answers;              /* the answer's data length so far */
    uint8_t write_form, read_form; /* of the last checked write: what ITEM_WRITE_AGAIN takes */
};
void check_begin(struct batch_check* check, uint8_t end);
/* The next item checked: 1 while more follow, 0 once the batch is checked whole, -1 for a batch
 * that is not well formed. */
int8_t check_step(struct batch_check* check);

/* The item whose first byte after its kind is at `at`, loaded; where the next one begins. */
uint8_t load_instruction(uint8_t at, struct instruction* instruction);
/* The bytes an instruction of form byte `form` sends, from `at` into `instruction`; where they
 * end. A sequence's instructions are loaded so. */
uint8_t load_sent(uint8_t at, uint8_t form, struct instruction* instruction);
/* The same of a checked write; an ITEM_WRITE_AGAIN takes its shape from `shaped_as`, the
 * batch's checked write before it. */
uint8_t load_checked_write(uint8_t kind, uint8_t at, struct checked_write* write,
                           const struct checked_write* shaped_as);
uint32_t load_hold(uint8_t at);

#endif
