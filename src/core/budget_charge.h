// Accounting for the stores that have a memory budget.
#ifndef KIV_CORE_BUDGET_CHARGE_H
#define KIV_CORE_BUDGET_CHARGE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kiv {

// Bytes charged to a budget's account by one record, handed back when the
// record leaves the store or is destroyed, whichever comes first, so that
// no path that deletes a record can leave its bytes counted. Move-only; one
// holder at a time, like the record it belongs to.
class BudgetCharge {
public:
    BudgetCharge() = default;
    BudgetCharge(std::atomic<size_t>& account, size_t bytes) : account(&account), bytes(bytes) {
        account.fetch_add(bytes);
    }
    ~BudgetCharge() { release(); }
    BudgetCharge(BudgetCharge&& other) noexcept : account(other.account), bytes(other.bytes) {
        other.account = nullptr;
    }
    BudgetCharge& operator=(BudgetCharge&& other) noexcept {
        if (this != &other) {
            release();
            account = other.account;
            bytes = other.bytes;
            other.account = nullptr;
        }
        return *this;
    }
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;

    // Takes over bytes that another holder already added to account, which
    // hands them on instead of back.
    static BudgetCharge adopt(std::atomic<size_t>& account, size_t bytes) {
        BudgetCharge charge;
        charge.account = &account;
        charge.bytes = bytes;
        return charge;
    }

    bool charged() const { return account != nullptr; }
    size_t chargedBytes() const { return account != nullptr ? bytes : 0; }

    void release() {
        if (account != nullptr) account->fetch_sub(bytes);
        account = nullptr;
    }

private:
    std::atomic<size_t>* account = nullptr;
    size_t bytes = 0;
};

// What a store let go at its budget, summed over a burst: the store adds as
// it lets go, and a reporter takes the totals once the store has let go of
// nothing for a quiet spell, so that a flood gives one log line, not one a
// record. Any thread; lock-free, so that a store may add under its own lock.
class BurstTally {
public:
    struct Totals {
        uint64_t items = 0;
        uint64_t bytes = 0;
        bool operator==(const Totals& other) const {
            return items == other.items && bytes == other.bytes;
        }
    };

    // Adds to the current burst; nowTick is the tick count (ms).
    void add(uint64_t items, uint64_t bytes, uint32_t nowTick);

    // The burst's totals when one is open and nothing was added for at
    // least quietMs before nowTick; the tally starts afresh. False otherwise.
    bool takeEnded(uint32_t nowTick, uint32_t quietMs, Totals& totals);

    // Everything let go so far, bursts reported or not.
    Totals lifetime() const { return {everythingItems.load(), everythingBytes.load()}; }

private:
    std::atomic<uint64_t> openItems{0};
    std::atomic<uint64_t> openBytes{0};
    std::atomic<uint64_t> everythingItems{0};
    std::atomic<uint64_t> everythingBytes{0};
    std::atomic<uint32_t> lastAdd{0};
};

}  // namespace kiv

#endif
