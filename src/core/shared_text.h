// A text setting that a host thread may replace while other threads read it.
#ifndef KIV_CORE_SHARED_TEXT_H
#define KIV_CORE_SHARED_TEXT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mutex.h"

namespace kiv {

// Each stored text is immutable; store swaps in a new one and a reader keeps
// the one it loaded for as long as it holds it. So a reader always sees one
// whole value, the one of the moment it loaded, however often a setter runs
// meanwhile. The lock guards only the swap and the copy of the pointer.
class SharedText {
public:
    SharedText() = default;
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    // Replaces the text. Any thread.
    void store(std::string text);

    // The text of this moment, unchanged while the caller holds it. Any thread.
    std::shared_ptr<const std::string> load() const;

    // A copy of the text of this moment. Any thread.
    std::string str() const { return *load(); }

    // How many times the text was replaced so far: a reader that keeps
    // something made from the text loads it again only when this moved,
    // without the lock. Read it before the load. Any thread.
    uint64_t replacements() const { return replaced.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> replaced{0};
    mutable Mutex textMutex;
    std::shared_ptr<const std::string> text GUARDED_BY(textMutex) =
        std::make_shared<const std::string>();
};

}  // namespace kiv

#endif
