#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vs::host {

// A value behind its own mutex. A failure that escapes while the lock is held
// leaves the value in an unknown state, so the lock is then "poisoned": every
// later lock() answers nothing and the owner falls back to its neutral answer
// (false, empty, null or "settings locked") instead of using half-changed state.
template<typename T>
class Locked
{
public:
    class Guard
    {
    public:
        Guard(std::unique_lock<std::mutex> lock, Locked &owner)
            : m_lock(std::move(lock))
            , m_owner(&owner)
            , m_exceptionsAtStart(std::uncaught_exceptions())
        {}
        Guard(Guard &&) = default;
        Guard &operator=(Guard &&) = delete;
        ~Guard()
        {
            if (m_owner && m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptionsAtStart)
                m_owner->m_poisoned.store(true);
        }

        T &operator*() { return m_owner->m_value; }
        T *operator->() { return &m_owner->m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        Locked *m_owner;
        int m_exceptionsAtStart;
    };

    Locked() = default;
    explicit Locked(T value)
        : m_value(std::move(value))
    {}
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

    // Nothing when the lock is poisoned.
    std::optional<Guard> lock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_poisoned.load())
            return std::nullopt;
        return std::optional<Guard>(std::in_place, std::move(lock), *this);
    }

    bool poisoned() const { return m_poisoned.load(); }

private:
    std::mutex m_mutex;
    T m_value{};
    std::atomic<bool> m_poisoned{false};
};

} // namespace vs::host
