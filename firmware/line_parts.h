/* What the serial line's parts share: the session, the receive side's numbering and counts
 * that a STATUS reports, and the send side's controls and ring that the receive interrupt
 * acts on (an acknowledgement, a POLL). Interrupts are off wherever the receive side calls
 * the send side. */
#ifndef KELPOR_FIRMWARE_LINE_PARTS_H
#define KELPOR_FIRMWARE_LINE_PARTS_H

#include <avr/io.h>
#include <stdint.h>

#define UART_ON ((1 << RXCIE0) | (1 << RXEN0) | (1 << TXEN0))

extern volatile uint8_t session;
extern uint8_t rx_expected; /* the next request's number */
extern uint16_t frames_bad, frames_dropped;

/* A STATUS queued, for a POLL's `token` (0: a gap or a missing session). */
void queue_status(uint8_t token);
/* The answers the host has freed, as far as each has gone out whole. */
void acknowledged(uint8_t ack);
/* The answers kept sent again from the oldest, after a STATUS for `token`. */
void send_again(uint8_t token);

/* Each side as a new session finds it, and the receiver after a change of rate. */
void receive_reset(void);
void receiver_restart(void);
void send_reset(void);
void sender_restart(void);

#endif
