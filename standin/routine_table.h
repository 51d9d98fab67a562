// The routines registered through the Signal_Set* functions, keyed by the
// name of the registration function. Several registrations share a routine
// type (kick-out, mute and forced offline; hand request and its
// withdrawal), so the name, not the type, tells them apart. Not thread-safe
// on its own: the service state owns it under its mutex.
#ifndef KIV_STANDIN_ROUTINE_TABLE_H
#define KIV_STANDIN_ROUTINE_TABLE_H

#include <map>
#include <string>
#include <type_traits>

namespace standin {

class RoutineTable {
public:
    // A null routine removes the registration.
    template <typename Routine>
    void set(const std::string& registration, Routine routine) {
        static_assert(std::is_function_v<std::remove_pointer_t<Routine>>,
                      "routines are function pointers");
        if (routine) {
            slots_[registration] = reinterpret_cast<AnyRoutine>(routine);
        } else {
            slots_.erase(registration);
        }
    }

    // The routine as it was stored; Routine must be the type it was set with.
    template <typename Routine>
    Routine get(const std::string& registration) const {
        const auto slot = slots_.find(registration);
        return slot == slots_.end() ? nullptr : reinterpret_cast<Routine>(slot->second);
    }

    bool isSet(const std::string& registration) const {
        return slots_.count(registration) != 0;
    }

    void clear() { slots_.clear(); }

private:
    // Function pointers convert to and from void (*)() without loss.
    using AnyRoutine = void (*)();
    std::map<std::string, AnyRoutine> slots_;
};

}  // namespace standin

#endif  // KIV_STANDIN_ROUTINE_TABLE_H
