// The cost of one access to a GPIO port, measured where this machine has a GPIO chip this user
// can open: data writes that each set one line (SCK) and status reads (MISO), back to back
// through the device. RESET stays low all along, so a target on the cable stays out of
// programming mode; the lines are those a --lpt1=gpio:CHIP port would use.
#pragma once

namespace kelpor::bench {

// Prints section `number` of the figures; nothing where there is no chip to measure on.
// KELPOR_BENCH_GPIO=DEVICE chooses the device (default: gpio: the first chip that can be opened).
void print_gpio_access(int number);

}  // namespace kelpor::bench
