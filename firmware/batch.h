/* A batch's items on the lines, in order, each answered as it is done: instructions (a page
 * read's bytes sent as they come), checked writes and holds. A checked write's answer, and
 * the loading of the item after it, wait for its write's self-timed cycle, when the line and
 * the processor would idle. */
#ifndef KELPOR_FIRMWARE_BATCH_H
#define KELPOR_FIRMWARE_BATCH_H

#include <stdint.h>

/* The items of the batch waiting (items_of its base), from the body's byte HOST_HEADER up to
 * `end`, into its answer begun. */
void run_items(uint8_t end);
/* The lines raised or let go: no checked write has failed. */
void batch_new_lines(void);

/* At least `ticks` ticks after `since`, and at least `us` microseconds: the waits of every
 * request, which give way to a HELLO and check the next batch meanwhile. */
void wait_ticks(uint32_t since, uint32_t ticks);
void hold_us(uint32_t us);

#endif
