#pragma once
// The one way a table by test id is filled: every entry registers itself with
// one line beside the code it is about (a Registration at namespace scope,
// while the program starts), and whoever reads the table looks an id up here
// and names no entry itself. The libraries that register are linked whole,
// so an entry registered this way is always there.
//
// An entry is a plain record with a `std::string_view id` member. The table
// holds its entries by id unless the record gives its own order with a
// static `registry_order(std::vector<Entry>&)`.
#include <algorithm>
#include <string_view>
#include <vector>

namespace quarnel {

template <typename Entry>
class Registry {
public:
    static void add(const Entry& entry) { as_registered().push_back(entry); }

    // Every registered entry in the table's order, whatever the order the
    // program's files started in. Built once on the first call after start-up.
    static const std::vector<Entry>& entries() {
        static const std::vector<Entry> ordered = in_order();
        return ordered;
    }

    // The first entry, in the table's order, whose id equals the text byte
    // for byte; null when none.
    static const Entry* find(std::string_view id) {
        const std::vector<Entry>& all = entries();
        if constexpr (kById) {
            auto it = std::lower_bound(all.begin(), all.end(), id,
                                       [](const Entry& e, std::string_view key) { return e.id < key; });
            return it != all.end() && it->id == id ? &*it : nullptr;
        } else {
            for (const Entry& e : all)
                if (e.id == id) return &e;
            return nullptr;
        }
    }

private:
    static constexpr bool kById = !requires(std::vector<Entry>& v) { Entry::registry_order(v); };

    // Filled by the registrations while the program starts, before main;
    // read only after it.
    static std::vector<Entry>& as_registered() {
        static std::vector<Entry> registered;
        return registered;
    }

    static std::vector<Entry> in_order() {
        std::vector<Entry> all = as_registered();
        if constexpr (kById)
            std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        else
            Entry::registry_order(all);
        return all;
    }
};

// One entry's line: `const Registration<SomeEntry> registered_x{{id, ...}};`.
template <typename Entry>
struct Registration {
    explicit Registration(const Entry& entry) { Registry<Entry>::add(entry); }
};

}  // namespace quarnel
