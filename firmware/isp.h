/* The chip's lines on the Uno's ISP pins: D10 (PB2) RESET, D11 (PB3) MOSI, D12 (PB4) MISO,
 * D13 (PB5) SCK. The firmware knows no part: the host gives RESET's active level, its settle
 * and each SCK phase's least length in cycles, and the bytes of each instruction. */
#ifndef KELPOR_FIRMWARE_ISP_H
#define KELPOR_FIRMWARE_ISP_H

#include <stdint.h>

struct isp_phases {
    uint16_t low, high_send, high_receive; /* cycles, each at least */
};

/* Every line let go: inputs, no pull-ups (the state at power-up). */
void isp_float(void);
/* The phases and RESET's level for what follows. */
void isp_configure(const struct isp_phases* phases, uint8_t active_high);
/* SCK and MOSI driven low, then RESET to its active level. */
void isp_raise(void);
/* SCK and MOSI low, RESET to its inactive level, then every line let go. */
void isp_release(void);
uint8_t isp_raised(void);

/* A byte in, MOSI kept; a byte out, MOSI set for each bit (the fast bit loops send only within
 * isp_run_fast). */
uint8_t isp_receive_fast(void);
void isp_send_slow(uint8_t out);
uint8_t isp_receive_slow(void);
extern uint8_t isp_slow; /* a phase longer than the bit loops time */
static inline uint8_t isp_receive(void) {
    return isp_slow ? isp_receive_slow() : isp_receive_fast();
}
/* The least ticks of the clock that `bytes` (up to 3) bytes sent one after another take at
 * the phases set. */
extern uint16_t isp_sending_ticks[4];

/* An instruction (items.h) on the lines at the fast phases; its answer is the last byte
 * clocked in. */
struct instruction;
uint8_t isp_run_fast(const struct instruction* instruction);

#endif
