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

void isp_send(uint8_t out);
uint8_t isp_receive(void);
/* The least ticks of the clock that `bytes` bytes sent take at the phases configured. */
uint32_t isp_sending_ticks(uint8_t bytes);

#endif
