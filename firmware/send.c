/* The send side: the interrupt's uncommon cases (line_isr.S takes the common one), the
 * controls, and the ring of answers, each kept until the host has it. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/atomic.h>
#include <util/crc16.h>

#include "line.h"
#include "line_parts.h"
#include "protocol.h"
#include "requests.h"

#define TX_MASK (TX_RING - 1)

/* The send ring: answers, each two length bytes (little-endian) and its body, kept from tx_tail
 * until acknowledged; sent up to tx_commit, the bytes of an answer's body by line_isr.S. */
uint8_t tx_buf[TX_RING];
volatile uint16_t tx_tail, tx_commit, tx_send;
static uint16_t tx_head;
static uint16_t tx_crc;
enum { TX_BOUNDARY, TX_DATA, TX_CONTROL, TX_CLOSE };
uint8_t tx_state, tx_escaped;
uint16_t tx_left;
uint8_t tx_stopped = 1;

/* A control waiting to go (the newest wins) and the one going. */
#define CONTROL_FRAME 25
static uint8_t control_next[CONTROL_FRAME], control_out[CONTROL_FRAME];
static volatile uint8_t control_next_length;
static uint8_t control_at;

static inline void wake_sender(void) {
    if (tx_stopped) {
        tx_stopped = 0;
        UCSR0B = UART_ON | (1 << UDRIE0);
    }
}

static inline void control_finish(uint8_t length) {
    uint16_t crc = 0;
    for (uint8_t i = 0; i < length; ++i) crc = _crc16_update(crc, control_next[i]);
    control_next[length] = (uint8_t)crc;
    control_next[length + 1] = (uint8_t)(crc >> 8);
    control_next_length = length + CRC_BYTES;
    wake_sender();
}

static inline void put16(uint8_t* at, uint16_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

static inline void put32(uint8_t* at, uint32_t value) {
    put16(at, (uint16_t)value);
    put16(at + 2, (uint16_t)(value >> 16));
}

void queue_status(uint8_t token) {
    control_next[0] = KIND_STATUS;
    control_next[1] = session;
    control_next[2] = token;
    control_next[3] = rx_expected;
    put16(control_next + 4, frames_bad);
    put16(control_next + 6, frames_dropped);
    control_finish(8);
}

void send_identity(uint8_t for_session) {
    static const char name[] = FIRMWARE_NAME;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        control_next[0] = KIND_IDENTITY;
        control_next[1] = for_session;
        for (uint8_t i = 0; i < 6; ++i) control_next[2 + i] = (uint8_t)name[i];
        control_next[8] = FIRMWARE_MAJOR;
        control_next[9] = FIRMWARE_MINOR;
        put32(control_next + 10, F_CPU);
        put16(control_next + 14, RX_RING);
        put16(control_next + 16, TX_RING);
        put16(control_next + 18, MAX_REQUEST);
        put16(control_next + 20, MAX_ANSWER);
        control_next[22] = rx_expected;
        control_finish(23);
    }
}

void send_baud_answer(uint8_t result, uint32_t rate) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        control_next[0] = KIND_BAUD_ANSWER;
        control_next[1] = session;
        control_next[2] = result;
        put32(control_next + 3, rate);
        control_finish(7);
    }
}

uint8_t line_quiet(void) {
    uint8_t quiet;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        quiet = tx_stopped && tx_state == TX_BOUNDARY && control_next_length == 0 &&
                tx_send == tx_commit;
    }
    /* TXC: the last byte's stop bit is out (cleared by writing it 1 before the check). */
    return quiet && (UCSR0A & (1 << TXC0)) != 0;
}

void sender_restart(void) { UCSR0B = tx_stopped ? UART_ON : UART_ON | (1 << UDRIE0); }

void send_reset(void) {
    tx_tail = tx_commit = tx_send = tx_head = 0;
    if (tx_state == TX_DATA) tx_state = TX_CLOSE;
    control_next_length = 0;
}

void acknowledged(uint8_t ack) {
    for (;;) {
        const uint16_t tail = tx_tail;
        if ((uint16_t)(tx_send - tail) < 2) return;
        const uint16_t length =
            tx_buf[tail & TX_MASK] | (uint16_t)(tx_buf[(tail + 1) & TX_MASK] << 8);
        if ((uint16_t)(tx_send - tail) < length + 2) return;
        if ((int8_t)(ack - tx_buf[(tail + 3) & TX_MASK]) < 0) return;
        tx_tail = tail + length + 2;
    }
}

/* A frame cut short is closed first. */
void send_again(uint8_t token) {
    tx_send = tx_tail;
    if (tx_state == TX_DATA) tx_state = TX_CLOSE;
    queue_status(token);
}

static inline void stop_sender(void) {
    tx_stopped = 1;
    UCSR0B = UART_ON;
}

static inline void send_escaped(uint8_t byte) {
    if (byte == FRAME_END) {
        UDR0 = FRAME_ESC;
        tx_escaped = FRAME_ESC_END;
    } else if (byte == FRAME_ESC) {
        UDR0 = FRAME_ESC;
        tx_escaped = FRAME_ESC_ESC;
    } else {
        UDR0 = byte;
    }
}

static void start_frame(void) {
    if (control_next_length != 0) {
        const uint8_t length = control_next_length;
        for (uint8_t i = 0; i < length; ++i) control_out[i] = control_next[i];
        control_next_length = 0;
        tx_left = length;
        control_at = 0;
        tx_state = TX_CONTROL;
        UDR0 = FRAME_END;
        return;
    }
    const uint16_t at = tx_send;
    if ((uint16_t)(tx_commit - at) < 2) {
        stop_sender();
        return;
    }
    tx_left = tx_buf[at & TX_MASK] | (uint16_t)(tx_buf[(at + 1) & TX_MASK] << 8);
    tx_send = at + 2;
    tx_state = TX_DATA;
    UDR0 = FRAME_END;
}

/* What the send interrupt's common case leaves: a byte to escape or its second half, a
 * frame's ENDs, a control, the ring caught up with. */
void tx_slow(void);
void tx_slow(void) {
    if (tx_escaped != 0) {
        UDR0 = tx_escaped;
        tx_escaped = 0;
        return;
    }
    switch (tx_state) {
        case TX_DATA: {
            if (tx_left == 0) break;
            const uint16_t at = tx_send;
            if (at == tx_commit) {
                stop_sender();
                return;
            }
            tx_send = at + 1;
            --tx_left;
            send_escaped(tx_buf[at & TX_MASK]);
            return;
        }
        case TX_CONTROL:
            if (tx_left == 0) break;
            --tx_left;
            send_escaped(control_out[control_at++]);
            return;
        case TX_CLOSE:
            break;
        default:
            start_frame();
            return;
    }
    UDR0 = FRAME_END;
    tx_state = TX_BOUNDARY;
    UCSR0A = (1 << U2X0) | (1 << TXC0); /* TXC from this byte on */
}

static void commit(void) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        tx_commit = tx_head;
        wake_sender();
    }
}

static uint16_t room(void) {
    uint16_t tail;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { tail = tx_tail; }
    return (uint16_t)(TX_RING - (uint16_t)(tx_head - tail));
}

static inline void put(uint8_t byte) {
    tx_buf[tx_head & TX_MASK] = byte;
    ++tx_head;
}

void answer_begin(uint8_t kind, uint8_t seq, uint8_t result, uint16_t data_length) {
    const uint16_t body = 3 + data_length + CRC_BYTES;
    while (room() < body + 2) give_way();
    put((uint8_t)body);
    put((uint8_t)(body >> 8));
    tx_crc = 0;
    answer_put(kind);
    answer_put(seq);
    answer_put(result);
}

void answer_put(uint8_t byte) {
    answer_add(byte);
    commit();
}

void answer_add(uint8_t byte) {
    put(byte);
    tx_crc = _crc16_update(tx_crc, byte);
}

void answer_commit(void) { commit(); }

void answer_end(void) {
    const uint16_t crc = tx_crc;
    put((uint8_t)crc);
    put((uint8_t)(crc >> 8));
    commit();
}
