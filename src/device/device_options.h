// The options of a device string ("sim:c.sim,write-us=0,vcd=t.vcd"), read by the rows of the
// device's table (text/option_list.h), each refusal a sys::UsageError in one form:
// KIND option "ITEM": unknown option (LIST), "NAME" is given more than once, expects WHAT after
// "=", or takes no value. A device's own refusal of a value says so in the same form.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "text/option_list.h"

namespace kelpor::device {

struct DeviceOptions {
    std::string_view kind;     // "GPIO": what the device is, for KIND option
    std::string_view expects;  // what a value is, "a line offset", for a NAME without one
    std::span<const text::OptionName> rows;
};

// Reads each item of the comma-separated `list` and gives it to `apply`, in turn; a refusal,
// by the reading or by `apply` (through refuse_option), ends the list there.
void read_device_options(const DeviceOptions& options, std::string_view list,
                         const std::function<void(const text::OptionItem&)>& apply);

// Throws sys::UsageError: KIND option "ITEM": why.
[[noreturn]] void refuse_option(std::string_view kind, std::string_view item,
                                const std::string& why);

}  // namespace kelpor::device
