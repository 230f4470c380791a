/* The serial line to the host: UART0 with U2X, both ways interrupt-driven. The receive
 * interrupt takes each frame apart as it comes (the framing, the CRC, the sequence): a control
 * is acted on there and then, a request that is next in order is kept whole in the receive
 * ring, anything else is dropped, so that the main loop sees each request once, checked, in
 * order. Answers go into the send ring, which keeps each until the host acknowledges it, so that
 * a POLL can have them sent again. */
#ifndef KELPOR_FIRMWARE_LINE_H
#define KELPOR_FIRMWARE_LINE_H

#include <stdint.h>

#include "protocol.h"

/* What the receive interrupt leaves the main loop to do: a HELLO of a new session, one of the
 * session in progress (its IDENTITY lost: sent again, nothing else changes), a BAUD. */
extern volatile uint8_t hello_pending, hello_session, identity_asked;
extern volatile uint8_t baud_pending;
extern volatile uint32_t baud_asked;
extern volatile uint8_t line_heard; /* a good frame came */

/* UBRR for `baud` with U2X, or -1 where it is more than 2.5 % off. */
int16_t line_divider(uint32_t baud);
void line_start(uint16_t divider);
/* Every frame sent, to its last stop bit. */
uint8_t line_quiet(void);

/* A new session (0: none): nothing kept either way, requests numbered from 0. */
void line_new_session(uint8_t session);
uint8_t line_session(void);

/* The receive ring: whether a request is waiting, its bytes (0: its kind), and dropping it
 * once done. */
uint8_t request_waiting(void);
uint8_t request_length(void); /* its body without the CRC */
void request_done(void);
/* The request committed after the one waiting: where its body begins and its length without
 * the CRC; 0 where none is there yet. */
uint8_t request_after(uint16_t* base, uint8_t* length);
extern uint8_t rx_buf[RX_RING];
extern uint16_t request_base; /* of the request waiting, set by request_waiting() */
static inline uint8_t request_byte(uint8_t at) {
    return rx_buf[(request_base + at) & (RX_RING - 1)];
}

/* An answer: begun (waits for room), its data put one byte at a time, each sent as it comes,
 * then ended with its CRC. */
void answer_begin(uint8_t kind, uint8_t seq, uint8_t result, uint16_t data_length);
void answer_put(uint8_t byte);
void answer_end(void);
/* The same without sending it yet, and what was put so far sent: for the bytes of a page, a few
 * at a time. */
void answer_add(uint8_t byte);
void answer_commit(void);

/* Controls sent ahead of any answer. */
void send_identity(uint8_t session);
void send_baud_answer(uint8_t result, uint32_t rate);

#endif
