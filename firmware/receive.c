/* The receive side: the interrupt's uncommon cases (line_isr.S takes the common one), each
 * frame checked and acted on as it ends, and the ring of requests the main loop takes. */
#include <avr/io.h>
#include <util/atomic.h>
#include <util/crc16.h>

#include "line.h"
#include "line_parts.h"
#include "protocol.h"

#define RX_MASK (RX_RING - 1)

volatile uint8_t hello_pending, hello_session, identity_asked;
volatile uint8_t baud_pending;
volatile uint32_t baud_asked;
volatile uint8_t line_heard;

/* The receive ring: committed requests from rx_tail to rx_head, each a length byte and its
 * body; the one coming in is written from rx_head on and kept only once it checks out. Past a
 * request's header, line_isr.S takes its bytes while rx_left counts down the room it has. */
uint8_t rx_buf[RX_RING];
volatile uint16_t rx_tail, rx_head;
uint16_t rx_write, rx_crc;
uint8_t rx_left;
static uint8_t rx_count; /* of a header or a control */
static uint8_t rx_escape, rx_held, rx_bad, rx_to_ring;
static uint8_t rx_kind, rx_seq, rx_ack;
static uint8_t rx_control[CONTROL_PAYLOAD];
uint8_t rx_expected;
static uint8_t rx_reported; /* a STATUS sent for the gap or the missing session */
uint16_t frames_bad, frames_dropped;

void receive_reset(void) {
    const uint8_t in_frame = rx_count != 0 || rx_escape || rx_bad;
    rx_tail = rx_head = rx_write = 0;
    rx_expected = 0;
    rx_reported = 0;
    frames_bad = frames_dropped = 0;
    receiver_restart();
    /* The frame coming in, if any, is not kept; between two frames there is none to count. */
    rx_bad = in_frame;
}

void receiver_restart(void) {
    rx_count = 0;
    rx_left = 0;
    rx_escape = 0;
    rx_bad = 0;
}

static void control_frame(void) {
    switch (rx_kind) {
        case KIND_HELLO:
            if (rx_count != HOST_HEADER + 1 + CRC_BYTES || rx_control[0] == 0) return;
            if (rx_control[0] == session && !hello_pending) {
                identity_asked = 1;
                return;
            }
            hello_session = rx_control[0];
            hello_pending = 1;
            return;
        case KIND_POLL:
            if (rx_count != HOST_HEADER + 1 + CRC_BYTES) return;
            send_again(rx_control[0]);
            return;
        case KIND_BAUD:
            if (rx_count != HOST_HEADER + 4 + CRC_BYTES) return;
            baud_asked = rx_control[0] | ((uint32_t)rx_control[1] << 8) |
                         ((uint32_t)rx_control[2] << 16) | ((uint32_t)rx_control[3] << 24);
            baud_pending = 1;
            return;
        default: /* KIND_ACK, or a control of a later version */
            return;
    }
}

/* A request is kept only where it is the next in order of a session and no HELLO waits; a
 * gap, or a session missing, is reported once. */
static void request_frame(uint8_t length) {
    const int8_t ahead = (int8_t)(rx_seq - rx_expected);
    if (session != 0 && !hello_pending && ahead == 0) {
        rx_buf[rx_head & RX_MASK] = length;
        rx_head = rx_write;
        ++rx_expected;
        rx_reported = 0;
        return;
    }
    ++frames_dropped;
    if ((ahead > 0 || session == 0) && !rx_reported && !hello_pending) {
        rx_reported = 1;
        queue_status(0);
    }
}

static void frame_ended(void) {
    const uint16_t length = rx_to_ring ? (uint16_t)(rx_write - rx_head - 1) : rx_count;
    if (rx_bad || rx_escape || length < HOST_HEADER + CRC_BYTES || rx_crc != 0) {
        ++frames_bad;
        return;
    }
    line_heard = 1;
    acknowledged(rx_ack);
    if (rx_to_ring)
        request_frame((uint8_t)length);
    else
        control_frame();
}

/* A header byte: kind, seq, ack. A request's go into the ring too, and after them its body
 * may take as many bytes as the ring has room for, up to MAX_REQUEST in all. */
static void header_byte(uint8_t byte) {
    const uint8_t at = rx_count++;
    if (at == 0) {
        rx_kind = byte;
        if (byte >= KIND_FIRST_ANSWER) rx_bad = 1;
        rx_to_ring = byte >= KIND_FIRST_REQUEST;
        rx_write = rx_head + 1;
    } else if (at == 1) {
        rx_seq = byte;
    } else {
        rx_ack = byte;
    }
    if (!rx_to_ring) return;
    if ((uint16_t)(rx_write - rx_tail) >= RX_RING - 1) {
        rx_bad = 1;
        return;
    }
    rx_buf[rx_write & RX_MASK] = byte;
    ++rx_write;
    if (at != HOST_HEADER - 1) return;
    const uint16_t room = RX_RING - (uint16_t)(rx_write - rx_tail);
    rx_left = room < MAX_REQUEST - HOST_HEADER ? (uint8_t)room : MAX_REQUEST - HOST_HEADER;
}

/* A byte of the body after the header, where line_isr.S did not take it (after an escape). */
static void body_byte(uint8_t byte) {
    if (rx_to_ring) {
        if (rx_left == 0) {
            rx_bad = 1;
            return;
        }
        --rx_left;
        rx_buf[rx_write & RX_MASK] = byte;
        ++rx_write;
    } else if (rx_count - HOST_HEADER < CONTROL_PAYLOAD) {
        rx_control[rx_count++ - HOST_HEADER] = byte;
    } else {
        rx_bad = 1;
    }
}

static void take_byte(uint8_t byte) {
    rx_crc = _crc16_update(rx_crc, byte);
    if (rx_count < HOST_HEADER)
        header_byte(byte);
    else
        body_byte(byte);
}

/* What the receive interrupt's common case leaves: an END, an escape, a header, a control, an
 * error, a frame too long. The common case runs only while rx_left is above 0: it is kept at 0
 * here but where a request's body goes on. */
void rx_slow(uint8_t byte, uint8_t status);
void rx_slow(uint8_t byte, uint8_t status) {
    if ((status & ((1 << FE0) | (1 << DOR0))) != 0) rx_bad = 1;
    if (byte == FRAME_END) {
        if (rx_count != 0 || rx_bad) frame_ended();
        receiver_restart();
        rx_crc = 0;
        return;
    }
    if (rx_escape) {
        rx_escape = 0;
        rx_left = rx_held;
        if (byte == FRAME_ESC_END)
            byte = FRAME_END;
        else if (byte == FRAME_ESC_ESC)
            byte = FRAME_ESC;
        else
            rx_bad = 1;
    } else if (byte == FRAME_ESC) {
        rx_escape = 1;
        rx_held = rx_left;
        rx_left = 0;
        return;
    }
    if (rx_bad) {
        rx_left = 0;
        return;
    }
    take_byte(byte);
}

uint16_t request_base;

uint8_t request_waiting(void) {
    uint8_t waiting;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { waiting = rx_tail != rx_head; }
    request_base = rx_tail + 1;
    return waiting;
}

uint8_t request_after(uint16_t* base, uint8_t* length) {
    uint16_t next, head;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        next = rx_tail + 1 + rx_buf[rx_tail & RX_MASK];
        head = rx_head;
    }
    if (next == head) return 0;
    *base = next + 1;
    *length = (uint8_t)(rx_buf[next & RX_MASK] - CRC_BYTES);
    return 1;
}

uint8_t request_length(void) { return (uint8_t)(rx_buf[rx_tail & RX_MASK] - CRC_BYTES); }

void request_done(void) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { rx_tail = rx_tail + 1 + rx_buf[rx_tail & RX_MASK]; }
}
