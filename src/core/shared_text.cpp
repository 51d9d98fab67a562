#include "core/shared_text.h"

#include <utility>

namespace kiv {

void SharedText::store(std::string value) {
    std::shared_ptr<const std::string> replacement =
        std::make_shared<const std::string>(std::move(value));
    {
        MutexLock lock(textMutex);
        text.swap(replacement);
    }
    replaced.fetch_add(1, std::memory_order_release);
    // The old text is freed here, outside the lock, unless a reader holds it.
}

std::shared_ptr<const std::string> SharedText::load() const {
    MutexLock lock(textMutex);
    return text;
}

}  // namespace kiv
