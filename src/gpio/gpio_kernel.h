// The few calls of the kernel's GPIO character device (uAPI v2, <linux/gpio.h>) that the GPIO
// port makes. Abstract so that tests can put a fake chip behind the port; the one real
// implementation, linux_gpio_kernel(), is open, ioctl and close on /dev/gpiochipN.
//
// The structures are the kernel's own, passed as the ioctls take them. Every call but close
// returns 0, or the errno it failed with.
#pragma once

#include <linux/gpio.h>

#include <string>
#include <vector>

namespace kelpor::gpio {

class GpioKernel {
  public:
    GpioKernel() = default;
    virtual ~GpioKernel() = default;
    GpioKernel(const GpioKernel&) = delete;
    GpioKernel& operator=(const GpioKernel&) = delete;
    GpioKernel(GpioKernel&&) = delete;
    GpioKernel& operator=(GpioKernel&&) = delete;

    // The chips there are, /dev/gpiochipN in the order of N.
    virtual std::vector<std::string> chip_paths() = 0;
    // On success `chip` is a descriptor of the chip.
    virtual int open_chip(const std::string& path, int& chip) = 0;
    virtual int chip_info(int chip, gpiochip_info& info) = 0;      // GPIO_GET_CHIPINFO_IOCTL
    virtual int line_info(int chip, gpio_v2_line_info& info) = 0;  // GPIO_V2_GET_LINEINFO_IOCTL
    virtual int request_lines(int chip, gpio_v2_line_request& request) = 0;  // GPIO_V2_GET_LINE
    // On the descriptor a line request gave (request.fd); bit i is the request's line i.
    virtual int set_values(int lines, gpio_v2_line_values& values) = 0;
    virtual int get_values(int lines, gpio_v2_line_values& values) = 0;
    // A chip, or a line request: closing a request gives its lines back to the kernel.
    virtual void close(int fd) = 0;
};

GpioKernel& linux_gpio_kernel();

}  // namespace kelpor::gpio
