/*
 * Result holds either a value or an Error in one variant, with the value at index 0. Its
 * constructors are implicit, so a function returning Result<T> can return a T or an Error
 * directly. The accessors use std::get, which throws on the wrong alternative, so callers check
 * ok() first.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vs {

// A failure the user reads: one plain sentence, never an exception across layers.
struct Error
{
    std::string message;
};

template<typename T>
class Result
{
public:
    Result(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {}
    Result(Error error)
        : m_value(std::in_place_index<1>, std::move(error))
    {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_value); }
    const T &value() const & { return std::get<0>(m_value); }
    // On an rvalue Result the value is moved out instead of copied.
    T &&value() && { return std::get<0>(std::move(m_value)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const Error &error() const { return std::get<1>(m_value); }

private:
    std::variant<T, Error> m_value;
};

} // namespace vs
