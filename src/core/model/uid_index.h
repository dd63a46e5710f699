#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vs::model {

// A flat, open-addressing map from uid text to a row number, sized once: no
// allocation per entry, which matters when every edit rebuilds it for the
// whole plan. Keys are views: the texts must outlive the index.
class UidIndex
{
public:
    explicit UidIndex(std::size_t expected = 0)
    {
        std::size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_slots.resize(capacity);
        m_mask = capacity - 1;
    }

    // The first value given for a key stays.
    void insert(std::string_view key, std::uint32_t value)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow();
        Slot &slot = probe(key);
        if (slot.used)
            return;
        slot = {key, value, true};
        ++m_size;
    }

    // Points an existing key at another copy of the same text (a record that was
    // replaced by an equal one), so the index never refers to a record it outlives.
    void rebind(std::string_view key)
    {
        Slot &slot = probe(key);
        if (slot.used)
            slot.key = key;
    }

    std::optional<std::uint32_t> find(std::string_view key) const
    {
        for (std::size_t i = std::hash<std::string_view>()(key) & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (!slot.used)
                return std::nullopt;
            if (slot.key == key)
                return slot.value;
        }
    }

private:
    struct Slot
    {
        std::string_view key;
        std::uint32_t value = 0;
        bool used = false;
    };

    Slot &probe(std::string_view key)
    {
        for (std::size_t i = std::hash<std::string_view>()(key) & m_mask;; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (!slot.used || slot.key == key)
                return slot;
        }
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.size() * 2, Slot{});
        m_mask = m_slots.size() - 1;
        m_size = 0;
        for (const Slot &slot : old) {
            if (slot.used)
                insert(slot.key, slot.value);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

} // namespace vs::model
