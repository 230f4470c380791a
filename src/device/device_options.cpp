#include "device/device_options.h"

#include <variant>

#include "device/port_device.h"
#include "sys/usage_error.h"

namespace kelpor::device {

void refuse_option(std::string_view kind, std::string_view item, const std::string& why) {
    throw sys::UsageError(std::string(kind) + " option \"" + std::string(item) + "\": " + why);
}

void read_device_options(const DeviceOptions& options, std::string_view list,
                         const std::function<void(const text::OptionItem&)>& apply) {
    text::OptionReader reader(options.rows);
    for (const std::string_view item : text::split_list(list)) {
        const text::OptionRead read = reader.read(item);
        if (const auto* found = std::get_if<text::OptionItem>(&read)) {
            apply(*found);
            continue;
        }
        const auto& refusal = std::get<text::OptionRefusal>(read);
        switch (refusal.fault) {
            case text::OptionFault::unknown:
                refuse_option(options.kind, item,
                              "unknown option (" + text::option_list(options.rows) + ")");
            case text::OptionFault::lacks_value:
                refuse_option(options.kind, item,
                              "expects " + std::string(options.expects) + " after \"=\"");
            case text::OptionFault::takes_no_value:
                refuse_option(options.kind, item, "takes no value");
            case text::OptionFault::given_twice:
                refuse_option(options.kind, item,
                              "\"" + text::option_name(options.rows[refusal.row], refusal.number) +
                                  "\" is given more than once");
        }
    }
}

}  // namespace kelpor::device
