#include <algorithm>

#include "ihex/ihex.h"

namespace kelpor::ihex {

// Two passes over the pages the bytes fall in: the first finds a clash, the second writes.
std::optional<std::uint32_t> Image::add(std::uint32_t address,
                                        std::span<const std::uint8_t> bytes) {
    const std::uint64_t start = address;
    const std::uint64_t end = start + bytes.size();
    for (std::uint64_t at = start; at < end;) {
        const auto page = pages_.find(static_cast<std::uint32_t>(at / kPageSize));
        const std::uint64_t page_end = std::min(end, (at / kPageSize + 1) * kPageSize);
        if (page != pages_.end())
            for (; at < page_end; ++at) {
                const std::size_t i = at % kPageSize;
                if (page->second.given[i] && page->second.bytes[i] != bytes[at - start])
                    return static_cast<std::uint32_t>(at);
            }
        at = page_end;
    }
    for (std::uint64_t at = start; at < end;) {
        Page& page = pages_[static_cast<std::uint32_t>(at / kPageSize)];
        const std::uint64_t page_end = std::min(end, (at / kPageSize + 1) * kPageSize);
        for (; at < page_end; ++at) {
            page.bytes[at % kPageSize] = bytes[at - start];
            page.given.set(at % kPageSize);
        }
    }
    return std::nullopt;
}

Image::Runs Image::runs() const {
    Runs runs;
    std::vector<std::uint8_t>* run = nullptr;
    std::uint64_t run_end = 0;
    for (const auto& [number, page] : pages_)
        for (std::size_t i = 0; i < kPageSize; ++i) {
            if (!page.given[i]) continue;
            const std::uint64_t address = std::uint64_t{number} * kPageSize + i;
            if (!run || address != run_end) run = &runs[static_cast<std::uint32_t>(address)];
            run->push_back(page.bytes[i]);
            run_end = address + 1;
        }
    return runs;
}

std::uint64_t Image::end() const {
    if (pages_.empty()) return 0;
    const auto& [number, page] = *pages_.rbegin();
    std::size_t last = kPageSize - 1;
    while (!page.given[last]) --last;
    return std::uint64_t{number} * kPageSize + last + 1;
}

std::optional<std::uint8_t> Image::at(std::uint32_t address) const {
    const auto page = pages_.find(static_cast<std::uint32_t>(address / kPageSize));
    if (page == pages_.end() || !page->second.given[address % kPageSize]) return std::nullopt;
    return page->second.bytes[address % kPageSize];
}

void Image::copy_to(std::span<std::uint8_t> memory) const {
    for (const auto& [number, page] : pages_)
        for (std::size_t i = 0; i < kPageSize; ++i) {
            const std::uint64_t at = std::uint64_t{number} * kPageSize + i;
            if (at >= memory.size()) return;
            if (page.given[i]) memory[at] = page.bytes[i];
        }
}

}  // namespace kelpor::ihex
