#include <algorithm>
#include <iterator>

#include "ihex/ihex.h"

namespace kelpor::ihex {
namespace {

std::uint64_t run_end(const Image::Runs::value_type& run) { return run.first + run.second.size(); }

}  // namespace

std::optional<std::uint32_t> Image::add(std::uint32_t address,
                                        std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::uint64_t start = address;
    const std::uint64_t end = start + bytes.size();
    // [first, last) are the runs that overlap or touch [start, end).
    auto first = runs_.upper_bound(address);
    if (first != runs_.begin() && run_end(*std::prev(first)) >= start) --first;
    auto last = first;
    for (; last != runs_.end() && last->first <= end; ++last) {
        const std::uint64_t from = std::max<std::uint64_t>(start, last->first);
        const std::uint64_t to = std::min(end, run_end(*last));
        for (std::uint64_t at = from; at < to; ++at)
            if (last->second[at - last->first] != bytes[at - start])
                return static_cast<std::uint32_t>(at);
    }
    if (first == last) {
        runs_.emplace(address, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return std::nullopt;
    }
    // One run from the lowest start to the highest end. Where the first run begins no later
    // than the new bytes, it is extended in place, so that bytes added in order cost no copies.
    const std::uint64_t merged_start = std::min<std::uint64_t>(start, first->first);
    const std::uint64_t merged_end = std::max(end, run_end(*std::prev(last)));
    std::vector<std::uint8_t> merged;
    auto copy_from = first;
    if (first->first == merged_start) {
        merged = std::move(first->second);
        ++copy_from;
    }
    merged.resize(merged_end - merged_start);
    for (auto run = copy_from; run != last; ++run)
        std::copy(run->second.begin(), run->second.end(),
                  merged.begin() + static_cast<std::ptrdiff_t>(run->first - merged_start));
    std::copy(bytes.begin(), bytes.end(),
              merged.begin() + static_cast<std::ptrdiff_t>(start - merged_start));
    runs_.erase(first, last);
    runs_.emplace(static_cast<std::uint32_t>(merged_start), std::move(merged));
    return std::nullopt;
}

std::uint64_t Image::end() const { return runs_.empty() ? 0 : run_end(*runs_.rbegin()); }

std::optional<std::uint8_t> Image::at(std::uint32_t address) const {
    auto run = runs_.upper_bound(address);
    if (run == runs_.begin()) return std::nullopt;
    --run;
    if (address - run->first >= run->second.size()) return std::nullopt;
    return run->second[address - run->first];
}

std::uint64_t Image::count_from(std::uint64_t address) const {
    std::uint64_t count = 0;
    for (const auto& run : runs_)
        if (run_end(run) > address)
            count += run_end(run) - std::max<std::uint64_t>(address, run.first);
    return count;
}

std::optional<std::uint32_t> Image::first_from(std::uint64_t address) const {
    for (const auto& run : runs_)
        if (run_end(run) > address)
            return static_cast<std::uint32_t>(std::max<std::uint64_t>(address, run.first));
    return std::nullopt;
}

void Image::copy_to(std::span<std::uint8_t> memory) const {
    for (const auto& [start, bytes] : runs_) {
        if (start >= memory.size()) break;
        const std::size_t n = std::min(bytes.size(), memory.size() - start);
        std::copy_n(bytes.begin(), n, memory.begin() + static_cast<std::ptrdiff_t>(start));
    }
}

}  // namespace kelpor::ihex
